// PDF line breaking: a paragraph's runs become measured pieces (stretches of
// spaces and of other text), and the pieces fill lines greedily. Lines break
// at spaces and at soft line breaks; a word wider than the line is split
// between characters. No hyphenation, no justification.
#include "nvPdf.h"

#include <cmath>

namespace {

// A single UTF-16 unit: AddPiece compares a whole piece with it, while BreakLines tests characters
// against its first unit, so a longer marker would not work in both places.
const QStringView SoftBreak = u"\u2028";

// A stretch of text measured as a whole: only spaces, or no space at all. It
// points into the runs, which outlive the breaker.
struct TPiece
{
    QStringView Text;
    int Style = 0;
    quint32 Fmt = 0;
    float Width = 0;
    bool IsSpace = false;
    bool IsBreak = false;  // a soft line break: the line ends here
};

// The breaker's state for one block.
class LineBreaker
{
public:
    LineBreaker(TPdfWriter &writer, TBlock *block, int size) : m_writer(writer), m_block(block), m_size(size) {}

    // Measures each piece once, so that Run can add up stored widths while it looks ahead. A soft
    // break is stored before measuring and keeps a width of zero; empty text adds no piece.
    void AddPiece(QStringView text, quint32 fmt, bool isSpace, bool bold)
    {
        if (text.isEmpty())
            return;
        TPiece piece;
        piece.Text = text;
        piece.Fmt = fmt;
        piece.IsSpace = isSpace;
        piece.IsBreak = text == SoftBreak;
        if (piece.IsBreak) {
            m_pieces.push_back(piece);
            return;
        }
        // Bit 1 is bold and bit 2 italic. Paragraph bold and run bold are joined by "or", so bold
        // never counts twice: an italic run in a bold paragraph gives 3.
        piece.Style = ((bold || (fmt & fmtBold)) ? 1 : 0) + ((fmt & fmtItalic) ? 2 : 0);
        piece.Width = m_writer.Measure(piece.Text, piece.Style, m_size);
        m_pieces.push_back(piece);
    }

    void Reserve(qsizetype n) { m_pieces.reserve(size_t(n)); }

    // Each pass handles one soft break, one piece of spaces or one whole word. A word is all
    // adjoining pieces up to the next space or break, so text whose format changes in mid-word
    // still stays together.
    void Run()
    {
        const qsizetype count = qsizetype(m_pieces.size());
        qsizetype i = 0;
        while (i < count) {
            const TPiece &piece = m_pieces[i];
            // The line is finished even when it is empty, so two soft breaks in a row leave a
            // blank line between them.
            if (piece.IsBreak) {
                FinishLine();
                ++i;
                continue;
            }
            if (piece.IsSpace) {
                qsizetype k = i + 1;
                while (k < count && m_pieces[k].IsSpace)
                    ++k;
                if (k >= count)
                    break;  // spaces at the end of a paragraph are dropped
                if (m_pieces[k].IsBreak) {
                    i = k;  // and so are those at the end of a line
                    continue;
                }
                // The space is judged together with the word after it. With room for 100, m_x at
                // 60 and a space of 5, a word of 35 fits exactly and the space is added; a word of
                // 40 makes 105, so the line ends and the space is dropped. At m_x = 0 spaces are
                // dropped too.
                float word = 0;
                for (qsizetype j = k; j < count && !m_pieces[j].IsSpace && !m_pieces[j].IsBreak; ++j)
                    word += m_pieces[j].Width;
                if (m_x > 0 && m_x + piece.Width + word > LineRoom()) {
                    FinishLine();
                } else if (m_x > 0) {
                    AddSeg(piece.Text, piece.Style, piece.Fmt, piece.Width);
                }
                ++i;
                continue;
            }
            qsizetype last = i;
            float word = 0;
            while (last < count && !m_pieces[last].IsSpace && !m_pieces[last].IsBreak)
                word += m_pieces[last++].Width;
            if (m_x > 0 && m_x + word > LineRoom())
                FinishLine();
            // LineRoom is asked again because FinishLine may just have left the first line, whose
            // room differs.
            if (word > LineRoom()) {
                BreakLongWord(i, last);
            } else {
                for (qsizetype j = i; j < last; ++j)
                    AddSeg(m_pieces[j].Text, m_pieces[j].Style, m_pieces[j].Fmt, m_pieces[j].Width);
            }
            i = last;
        }
        // Text without pieces still gets one empty line, so the block is never without lines.
        // After a closing soft break m_x is 0 and lines exist, so no further line is added.
        if (m_x > 0 || m_block->Lines.isEmpty())
            FinishLine();
    }

private:
    float LineRoom() const
    {
        float room = m_writer.TextW() - m_block->LeftIndent - m_block->RightIndent;
        if (m_lineIndex == 0)
            room -= m_block->FirstIndent;
        return room;
    }

    // Extends the last segment when style and format match and it ends where the new text begins;
    // the tolerance absorbs float rounding. This also rejoins the single characters BreakLongWord
    // passes in. The text is copied, so the lines outlive the views in the pieces.
    void AddSeg(QStringView text, int style, quint32 fmt, float width)
    {
        if (!m_line.Segs.isEmpty()) {
            TSeg &last = m_line.Segs.last();
            if (last.Style == style && last.Fmt == fmt && std::fabs(last.X + last.Width - m_x) < 0.01f) {
                last.Text += text;
                last.Width += width;
                m_x += width;
                return;
            }
        }
        TSeg seg;
        seg.Text = text.toString();
        seg.Style = style;
        seg.Size = m_size;
        seg.Fmt = fmt;
        seg.X = m_x;
        seg.Width = width;
        m_line.Segs.append(std::move(seg));
        m_x += width;
    }

    // The line is moved into the block, so m_line must be made anew before more segments are
    // added.
    void FinishLine()
    {
        m_line.Width = m_x;
        m_block->Lines.append(std::move(m_line));
        m_line = TLine();
        m_x = 0;
        ++m_lineIndex;
    }

    // Run calls this only with m_x at 0. The last part stays open in m_line, so the text that
    // follows continues beside it.
    void BreakLongWord(qsizetype first, qsizetype last)
    {
        for (qsizetype p = first; p < last; ++p) {
            const TPiece &piece = m_pieces[p];
            const QStringView t = piece.Text;
            for (qsizetype c = 0; c < t.size();) {
                // A surrogate pair is measured and placed as one character; splitting it would
                // leave two invalid halves.
                const qsizetype len = (t[c].isHighSurrogate() && c + 1 < t.size() && t[c + 1].isLowSurrogate()) ? 2 : 1;
                const QStringView ch = t.mid(c, len);
                const float w = m_writer.Measure(ch, piece.Style, m_size);
                // Without the test of m_x, a character wider than the room would put an empty line
                // before itself. With room for 50 and characters of 20, each line takes two.
                if (m_x > 0 && m_x + w > LineRoom())
                    FinishLine();
                AddSeg(ch, piece.Style, piece.Fmt, w);
                c += len;
            }
        }
    }

    TPdfWriter &m_writer;
    TBlock *m_block;
    int m_size;
    std::vector<TPiece> m_pieces;
    TLine m_line;
    float m_x = 0;
    int m_lineIndex = 0;
};

} // namespace

// The indents are set before BreakLines, which reads them for the room on each line. The fmt
// argument applies to plain text only; otherwise the formats come from ParseRuns.
TBlock *TPdfWriter::AddText(const QString &text, bool plain, int size, bool bold, int align, quint32 fmt,
                            float leftIndent, float firstIndent, float spaceBefore, float spaceAfter,
                            float rightIndent)
{
    TBlock *block = NewBlock(size);
    block->Align = align;
    block->LeftIndent = leftIndent;
    block->FirstIndent = firstIndent;
    block->SpaceBefore = spaceBefore;
    block->SpaceAfter = spaceAfter;
    block->RightIndent = rightIndent;
    TFmtRuns runs;
    if (plain) {
        TFmtRun run;
        run.Text = text;
        run.Fmt = fmt;
        runs.append(run);
    } else {
        runs = ParseRuns(text);
    }
    BreakLines(block, runs, size, bold);
    return block;
}

void TPdfWriter::BreakLines(TBlock *block, const TFmtRuns &runs, int size, bool bold)
{
    LineBreaker breaker(*this, block, size);
    // The pieces point into these texts.
    QStringList texts;
    texts.reserve(runs.size());
    qsizetype total = 0;
    for (const TFmtRun &run : runs) {
        texts.append(run.Text);
        // Tabs become spaces here, before any view is taken, because replacing can move the
        // string's data. Lines can then break at them as at other spaces.
        texts.last().replace(u'\t', u' ');
        total += run.Text.size();
    }
    breaker.Reserve(total / 3 + 4);
    // Pieces end where their run ends, so a half-bold word arrives as two pieces, which Run treats
    // as one word.
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const TFmtRun &run = runs[r];
        const QString &text = texts[r];
        quint32 fmt = run.Fmt;
        // Clears bits 4 to 11 of the format. Runs that differ only in those bits can then merge
        // into one segment in AddSeg.
        if (!Options.KeepColours)
            fmt &= 0xFFFFF00Fu;
        const QStringView view(text);
        qsizetype start = 0;
        while (start < view.size()) {
            const bool space = view[start] == u' ';
            qsizetype end = start + 1;
            // A soft break always forms a piece of its own, as AddPiece expects: "ab  c", a break
            // and "d" give five pieces.
            if (view[start] != SoftBreak[0])
                while (end < view.size() && (view[end] == u' ') == space && view[end] != SoftBreak[0])
                    ++end;
            breaker.AddPiece(view.mid(start, end - start), fmt, space, bold);
            start = end;
        }
    }
    breaker.Run();
}
