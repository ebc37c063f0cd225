// The editor control: properties, restyling (the caret's paragraph at once,
// the rest 400 ms after the last change by comparing heads and tails), the
// caret's revealed marks, and the editing behaviour on top of the text view.
#include "ZadadazeruMemo.h"

#include "MacWriting.h"
#include "Numbers.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>

#include <algorithm>
#include <cstring>

namespace {

// Length of the common start of A and B, compared in large steps first.
int CommonHead(QStringView a, QStringView b)
{
    const int n = int(qMin(a.size(), b.size()));
    int i = 0;
    constexpr int step = 2048;
    while (i + step <= n && std::memcmp(a.data() + i, b.data() + i, step * sizeof(QChar)) == 0)
        i += step;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Length of the common end of A and B within Limit units.
int CommonTail(QStringView a, QStringView b, int limit)
{
    const int na = int(a.size()), nb = int(b.size());
    int t = 0;
    constexpr int step = 2048;
    while (t + step <= limit &&
           std::memcmp(a.data() + na - t - step, b.data() + nb - t - step, step * sizeof(QChar)) == 0)
        t += step;
    while (t < limit && a[na - 1 - t] == b[nb - 1 - t])
        ++t;
    return t;
}

bool IsCancelKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

QString LfText(QString s)
{
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

// A pasted line that joins a paragraph gives up its own paragraph mark and
// leading TABs, which would otherwise show as text in mid-line.
QString WithoutParagraphMark(QStringView line)
{
    QString prefix, inner, suffix;
    SplitParagraphMarks(line, prefix, inner, suffix);
    qsizetype tabs = 0;
    while (tabs < inner.size() && inner[tabs] == u'\t')
        ++tabs;
    return inner.mid(tabs);
}

// Where a paragraph's text starts: after its mark and leading TABs.
int TextStartOf(const QString &paragraph)
{
    QString prefix, inner, suffix;
    SplitParagraphMarks(paragraph, prefix, inner, suffix);
    int at = int(prefix.size());
    while (at < paragraph.size() && paragraph[at] == u'\t')
        ++at;
    return at;
}

// Markup pasted at Start16 into a paragraph whose text before that point is
// Before: Start16 and the text may change so that the pasted paragraphs
// read as the writer saw them. After visible text the first pasted line
// joins the paragraph. At the paragraph's visible start (Before holds only
// its mark and TABs) the pasted lines come first with their own marks and
// the paragraph keeps its mark on its remaining text, which the last pasted
// line joins.
void JoinPastedParagraphs(QString &markup, int &start16, const QString &paragraph, int before)
{
    if (before <= 0)
        return;
    const QString head = paragraph.left(before);
    const qsizetype lastLf = markup.lastIndexOf(u'\n');
    const int markEnd = TextStartOf(paragraph);
    if (before < markEnd)
        return; // inside the mark: nothing to join to yet
    if (lastLf < 0 || before > markEnd) {
        const qsizetype lf = markup.indexOf(u'\n');
        const qsizetype firstEnd = lf < 0 ? markup.size() : lf;
        markup = WithoutParagraphMark(QStringView(markup).left(firstEnd)) + markup.mid(firstEnd);
        return;
    }
    markup = markup.left(lastLf + 1) + head + WithoutParagraphMark(QStringView(markup).mid(lastLf + 1));
    start16 -= before;
}

} // namespace

int SurrogatesIn(QStringView s)
{
    int n = 0;
    for (QChar c : s)
        if (c.unicode() >= 0xDC00 && c.unicode() <= 0xDFFF)
            ++n;
    return n;
}

TZadadazeruMemo::TZadadazeruMemo(QWidget *parent) : TTextView(parent)
{
    FStyleTimer.setSingleShot(true);
    FStyleTimer.setInterval(400);
    connect(&FStyleTimer, &QTimer::timeout, this, [this] { StyleTick(); });
    FCaretTimer.setInterval(150);
    connect(&FCaretTimer, &QTimer::timeout, this, [this] { CaretTick(); });
    // The page: black ink on white, whatever the workspace look.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    QTextOption opt = document()->defaultTextOption();
    opt.setTabStopDistance(FBlockIndent);
    document()->setDefaultTextOption(opt);
    CaptureFont();
    SetTextMark(tmChange);
}

TZadadazeruMemo::~TZadadazeruMemo() = default;

// ---- Properties -------------------------------------------------------------

void TZadadazeruMemo::SetFirstLineIndent(int value)
{
    value = qMax(0, value);
    if (value == FFirstLineIndent)
        return;
    FFirstLineIndent = value;
    Restyle();
}

void TZadadazeruMemo::SetShowMarks(bool value)
{
    if (value == FShowMarks)
        return;
    FShowMarks = value;
    CancelTypingFormat();
    Restyle();
}

void TZadadazeruMemo::SetFormatted(bool value)
{
    if (value == FFormatted)
        return;
    FFormatted = value;
    CancelTypingFormat();
    if (!FFormatted) {
        // Plain look: drop every format the styling left.
        BeginStyling();
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            b.layout()->clearFormats();
            b.setUserData(nullptr);
            QTextCursor(b).setBlockFormat(QTextBlockFormat());
        }
        EndStyling();
        FLastLayout.clear();
        FLastParagraphTexts.clear();
        FDividerParas = FHeadingParas = 0;
        DropTextMark(tmStyled);
        viewport()->update();
    }
    Restyle();
}

void TZadadazeruMemo::SetFitDividers(bool value)
{
    if (value == FFitDividers)
        return;
    FFitDividers = value;
    Restyle();
}

void TZadadazeruMemo::SetLineSpacing(int value)
{
    value = qBound(100, value, 300);
    if (value == FLineSpacing)
        return;
    FLineSpacing = value;
    Restyle();
}

void TZadadazeruMemo::SetBlockIndent(int value)
{
    value = qMax(4, value);
    if (value == FBlockIndent)
        return;
    FBlockIndent = value;
    QTextOption opt = document()->defaultTextOption();
    opt.setTabStopDistance(FBlockIndent);
    document()->setDefaultTextOption(opt);
    Restyle();
}

void TZadadazeruMemo::SetRevealAtCursor(bool value)
{
    if (value == FRevealAtCursor)
        return;
    FRevealAtCursor = value;
    CancelTypingFormat();
    if (FRevealAtCursor && hasFocus() && Active())
        FCaretTimer.start();
    else
        FCaretTimer.stop();
    Restyle();
}

void TZadadazeruMemo::SetText(const QString &value)
{
    if (!FApplyingTyping)
        CancelTypingFormat();
    FFoundLength = FFoundLength16 = 0;
    ++FPasteDepth;
    try {
        AssignText(value);
    } catch (...) {
        --FPasteDepth;
        throw;
    }
    // The assignment is a change like any other for the windows; the whole
    // text is styled right after, so the caret's paragraph is not first.
    FTypingStyled = true;
    Change();
    --FPasteDepth;
    SetTextMark(tmChange);
    Restyle();
}

// A surrogate pair is one character: the low halves before a UTF-16 offset
// are what it has more than the count of characters.
int TZadadazeruMemo::SelStart() const
{
    const int s = textCursor().selectionStart();
    return s - Mirror().LowSurrogatesBefore(s);
}

int TZadadazeruMemo::SelLength() const
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return 0;
    const int s = c.selectionStart(), e = c.selectionEnd();
    const int lowBefore = Mirror().LowSurrogatesBefore(s);
    return e - s - (Mirror().LowSurrogatesBefore(e) - lowBefore);
}

void TZadadazeruMemo::SetSelStart(int value)
{
    const int p = qBound(0, CharToUtf16(Text(), qMax(0, value)) - 1, int(Text().size()));
    QTextCursor c(document());
    c.setPosition(p);
    setTextCursor(c);
}

void TZadadazeruMemo::SetSelLength(int value)
{
    QTextCursor c = textCursor();
    const int s = c.selectionStart();
    const int startChars = Utf16ToChar(Text(), s + 1);
    const int e = qBound(s, CharToUtf16(Text(), startChars + qMax(0, value)) - 1, int(Text().size()));
    c.setPosition(s);
    c.setPosition(e, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

int TZadadazeruMemo::Caret16() const { return textCursor().position(); }

bool TZadadazeruMemo::Active() const { return FFormatted && DisplayAvailable(); }

void TZadadazeruMemo::SetHeadingScales(const THeadingScales &scales)
{
    if (scales == FHeadingScales)
        return;
    FHeadingScales = scales;
    Restyle();
}

void TZadadazeruMemo::SetComparisonHighlights(const TBooleanDynArray &flags)
{
    FComparisonHighlights = flags;
    Restyle();
}

void TZadadazeruMemo::SetNotesPreviewRoles(const TNotesPreviewRoles &roles)
{
    FPreviewRoles = roles;
    Restyle();
}

void TZadadazeruMemo::SetPictureFiles(const TPictureFiles &files)
{
    if (files == FPictureFiles)
        return;
    FPictureFiles = files;
    Restyle();
}

void TZadadazeruMemo::BeginUpdateStyle() { ++FStyleUpdateCount; }

void TZadadazeruMemo::EndUpdateStyle()
{
    FStyleUpdateCount = qMax(0, FStyleUpdateCount - 1);
    if (FStyleUpdateCount == 0 && FRestylePending) {
        FRestylePending = false;
        Restyle();
    }
}

void TZadadazeruMemo::Restyle() { DoRestyle(true, -1, -1); }

// ---- Restyling ------------------------------------------------------------------

void TZadadazeruMemo::RunStyle(const TParaInfos &layout, int first, int last, const TDisplayOptions &o)
{
    ++FStylePasses;
    FLastStyledFirst = first;
    FLastStyledLast = last;
    StyleParagraphs(this, layout, first, last, o, FHasBaseFont ? &FBaseFont : nullptr);
}

void TZadadazeruMemo::DoRestyle(bool full, int fromPos, int toPos)
{
    if (!Active())
        return;
    if (FStyleUpdateCount > 0) {
        FRestylePending = true;
        return;
    }
    FStyleTimer.stop();
    int head = 0, tail = 0;
    const bool compare = !(full || FRestyleAll || FLastParagraphTexts.isEmpty());
    if (!(compare && TextMarked(tmStyled) && LayOutChanged(fromPos, toPos, head, tail)))
        LayOutAll(compare, fromPos, toPos, head, tail);
    SetTextMark(tmStyled);
    FRestyleAll = false;
    FLastCaretParagraph = CaretParagraph();

    TDisplayOptions o = Options(FLastCaretParagraph);
    if (FDividerParas > 0)
        o.DividerKern = DividerKern();
    const int last = int(FLastLayout.size()) - tail - 1;
    if (head <= last)
        RunStyle(FLastLayout, head, last, o);
    if (FLastCaretParagraph >= 0 && (FLastCaretParagraph < head || FLastCaretParagraph > last))
        RunStyle(FLastLayout, FLastCaretParagraph, FLastCaretParagraph, o);
    // A new text is laid out to its end before the restyle returns, and the
    // scroll bars know its height, so that what the windows do next (put
    // back a scroll position) meets the whole text; the document would
    // otherwise go on laying it out, and tell its size, later.
    if (full && isVisible()) {
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }
}

namespace {

int DividersIn(const QStringList &texts, qsizetype from, qsizetype to)
{
    const QString divider = DividerLine();
    int n = 0;
    for (qsizetype i = from; i < to; ++i)
        n += texts[i].contains(divider) ? 1 : 0;
    return n;
}

int HeadingsIn(const TParaInfos &layout, qsizetype from, qsizetype to)
{
    int n = 0;
    for (qsizetype i = from; i < to; ++i)
        n += ParaHeadingLevel(layout[i].Kind) > 0 ? 1 : 0;
    return n;
}

// Paragraphs, counted from the start, that end at or before Pos; and,
// counted from the end, that start at or after Pos.
int EndingBy(const TParaInfos &layout, int pos)
{
    const auto it = std::partition_point(layout.begin(), layout.end(),
                                         [pos](const TParaInfo &p) { return p.Start + p.Length <= pos; });
    return int(it - layout.begin());
}

int StartingFrom(const TParaInfos &layout, int pos)
{
    const auto it =
        std::partition_point(layout.begin(), layout.end(), [pos](const TParaInfo &p) { return p.Start < pos; });
    return int(layout.end() - it);
}

} // namespace

void TZadadazeruMemo::LayOutAll(bool compare, int fromPos, int toPos, int &head, int &tail)
{
    const QString &text = Text();
    const TParaInfos layout = ParagraphLayout(text);
    QStringList texts;
    texts.reserve(layout.size());
    for (const TParaInfo &p : layout)
        texts.append(text.mid(p.Start, p.Length));

    head = tail = 0;
    if (compare) {
        const int nNew = int(layout.size()), nOld = int(FLastLayout.size());
        while (head < nNew && head < nOld && (fromPos < 0 || fromPos >= layout[head].Start + layout[head].Length) &&
               texts[head] == FLastParagraphTexts[head] && layout[head].Kind == FLastLayout[head].Kind)
            ++head;
        while (tail < nNew - head && tail < nOld - head) {
            const int ni = nNew - 1 - tail, oi = nOld - 1 - tail;
            if (!(toPos < 0 || layout[ni].Start >= toPos))
                break;
            if (texts[ni] != FLastParagraphTexts[oi] || layout[ni].Kind != FLastLayout[oi].Kind)
                break;
            ++tail;
        }
    }
    FLastLayout = layout;
    FLastParagraphTexts = texts;
    // A divider line holds no LF, so the text holds one when a paragraph
    // does.
    FDividerParas = DividersIn(texts, 0, texts.size());
    FHeadingParas = HeadingsIn(layout, 0, layout.size());
}

bool TZadadazeruMemo::AfterBreakBefore(int para) const
{
    // Blank, centred, right-aligned and picture lines pass a waiting scene
    // break on; the nearest paragraph before that does not decides.
    for (int i = para - 1; i >= 0; --i) {
        QStringView t(FLastParagraphTexts[i]);
        if (t.endsWith(u'\n'))
            t.chop(1);
        bool fromOff = false, fromOn = true;
        ParagraphLayout(t, fromOff);
        ParagraphLayout(t, fromOn);
        if (fromOff == fromOn)
            return fromOn;
    }
    return false;
}

// The same outcome as LayOutAll with its comparison, from the edits since the
// last pass: paragraphs wholly before the first edit are the same; those
// wholly after the last are the same text, moved, and keep their kinds from
// where the scene-break state agrees again. False when the record does not fit
// the last layout (then the whole text is laid out).
bool TZadadazeruMemo::LayOutChanged(int fromPos, int toPos, int &head, int &tail)
{
    const TTextChanges &since = ChangesSince(tmStyled);
    const TTextMirror &m = Mirror();
    const int nOld = int(FLastLayout.size());
    if (nOld == 0 || nOld != FLastParagraphTexts.size() ||
        FLastLayout.last().Start + FLastLayout.last().Length != since.OldSize())
        return false;
    const int newSize = m.Size();
    const int delta = newSize - since.OldSize();

    // Old paragraphs [0, a) are untouched; [b, nOld) are untouched text.
    int a = nOld, b = nOld;
    if (!since.Empty()) {
        int sureHead = 0, sureTail = 0;
        since.Bounds(newSize, sureHead, sureTail);
        // A paragraph keeps its text when its closing LF is before the first
        // edit; the last one has none, so it never counts here.
        a = qMin(EndingBy(FLastLayout, sureHead), nOld - 1);
        // A paragraph after the edits keeps its text when the LF before it
        // is after them too.
        const int keptFrom = since.OldSize() - sureTail + 1;
        b = qMax(a + 1, nOld - StartingFrom(FLastLayout, keptFrom));
    }

    TParaInfos middle;
    QStringList middleTexts;
    bool state = AfterBreakBefore(a);
    const bool oldStateAtB = b < nOld ? AfterBreakBefore(b) : false;
    if (a < b) {
        const int from = FLastLayout[a].Start;
        const int to = b < nOld ? FLastLayout[b].Start + delta : newSize;
        if (to < from)
            return false;
        const QString text = m.Mid(from, to - from);
        // Laid out without the LF that closes the run, which belongs to its
        // last paragraph.
        const bool closed = b < nOld;
        middle = ParagraphLayout(QStringView(text).left(text.size() - (closed ? 1 : 0)), state);
        if (closed)
            ++middle.last().Length;
        middleTexts.reserve(middle.size());
        for (TParaInfo &p : middle) {
            middleTexts.append(text.mid(p.Start, p.Length));
            p.Start += from;
        }
    }

    TParaInfos layout = FLastLayout.mid(0, a);
    layout.reserve(a + middle.size() + nOld - b);
    layout.append(middle);
    QStringList texts;
    texts.reserve(layout.capacity());
    texts.append(FLastParagraphTexts.mid(0, a));
    texts.append(middleTexts);
    texts.append(FLastParagraphTexts.mid(b));
    // The moved paragraphs, with their kinds laid out again while the
    // scene-break state differs from what it was before them.
    bool oldState = oldStateAtB;
    int same = b;
    for (int k = b; k < nOld; ++k) {
        TParaInfo p = FLastLayout[k];
        p.Start += delta;
        if (same == k && state != oldState) {
            QStringView t(FLastParagraphTexts[k]);
            if (t.endsWith(u'\n'))
                t.chop(1);
            p.Kind = ParagraphLayout(t, state).first().Kind;
            ParagraphLayout(t, oldState);
            same = k + 1;
        }
        layout.append(p);
    }

    // The comparison of LayOutAll, skipping what is known to be the same.
    const int nNew = int(layout.size());
    head = qMin(a, nNew);
    if (fromPos >= 0)
        head = qMin(head, EndingBy(layout, fromPos));
    while (head < nNew && head < nOld && (fromPos < 0 || fromPos >= layout[head].Start + layout[head].Length) &&
           texts[head] == FLastParagraphTexts[head] && layout[head].Kind == FLastLayout[head].Kind)
        ++head;
    tail = nOld - same;
    if (toPos >= 0)
        tail = qMin(tail, StartingFrom(layout, toPos));
    tail = qMax(0, qMin(tail, qMin(nNew, nOld) - head));
    while (tail < nNew - head && tail < nOld - head) {
        const int ni = nNew - 1 - tail, oi = nOld - 1 - tail;
        if (!(toPos < 0 || layout[ni].Start >= toPos))
            break;
        if (texts[ni] != FLastParagraphTexts[oi] || layout[ni].Kind != FLastLayout[oi].Kind)
            break;
        ++tail;
    }

    FDividerParas += DividersIn(middleTexts, 0, middleTexts.size()) - DividersIn(FLastParagraphTexts, a, b);
    FHeadingParas += HeadingsIn(middle, 0, middle.size()) - HeadingsIn(FLastLayout, a, b);
    FLastLayout = std::move(layout);
    FLastParagraphTexts = std::move(texts);
    return true;
}

bool TZadadazeruMemo::TextHasDivider() const
{
    if (TextMarked(tmStyled) && ChangesSince(tmStyled).Empty() && !FLastParagraphTexts.isEmpty())
        return FDividerParas > 0;
    return Text().contains(DividerLine());
}

void TZadadazeruMemo::StyleSome(int first, int last)
{
    TDisplayOptions o = Options(FLastCaretParagraph);
    if (TextHasDivider())
        o.DividerKern = DividerKern();
    RunStyle(FLastLayout, first, last, o);
}

void TZadadazeruMemo::StyleRange16(int start16, int len16)
{
    if (!Active())
        return;
    if (FLastLayout.isEmpty() || FStyleTimer.isActive()) {
        Restyle();
        return;
    }
    const TParaInfo &lastPara = FLastLayout.last();
    if (lastPara.Start + lastPara.Length != TextLength()) {
        Restyle();
        return;
    }
    const int a = ParagraphAt(start16);
    const int b = ParagraphAt(start16 + qMax(1, len16) - 1);
    if (a < 0 || b < 0 || b < a) {
        Restyle();
        return;
    }
    StyleSome(a, b);
}

int TZadadazeruMemo::ParagraphAt(int pos16) const
{
    if (FLastLayout.isEmpty())
        return -1;
    int lo = 0, hi = int(FLastLayout.size()) - 1, found = 0;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (FLastLayout[mid].Start <= pos16) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

int TZadadazeruMemo::CaretParagraph() const
{
    if (!hasFocus() || !FRevealAtCursor)
        return -1;
    return ParagraphAt(Caret16());
}

TDisplayOptions TZadadazeruMemo::Options(int caretPara)
{
    if (!FHangMeasured)
        MeasureHang();
    TDisplayOptions o;
    o.Roles = FPreviewRoles;
    o.Comparison = FComparisonHighlights;
    o.PictureFiles = FPictureFiles;
    o.HeadingScales = FHeadingScales;
    o.FirstLineIndent = FFirstLineIndent;
    o.BlockIndent = FBlockIndent;
    o.LineSpacing = FLineSpacing / 100.0;
    o.DividerKern = 0;
    o.ShowMarks = FShowMarks;
    o.CaretParagraph = caretPara;
    o.FoundStart = FFoundStart16;
    o.FoundLength = FFoundLength16;
    for (int i = 0; i < 3; ++i)
        o.HangWidths[i] = FHangWidths[i];
    return o;
}

double TZadadazeruMemo::DividerKern() const
{
    if (!FFitDividers)
        return 0;
    const QFontMetricsF fm(document()->defaultFont());
    const double w = fm.horizontalAdvance(DividerLine());
    const double a = double(RoundHalfEven((viewport()->width() - 10) * 0.96));
    if (w > 0 && a > 0)
        return (a - w) / 30;
    return 0;
}

void TZadadazeruMemo::MeasureHang()
{
    const QFontMetricsF fm(document()->defaultFont());
    const double zero = fm.horizontalAdvance(QStringLiteral("0"));
    for (int n = 1; n <= 3; ++n)
        FHangWidths[n - 1] = fm.horizontalAdvance(QString(n, u'0') + QStringLiteral(". 0")) - zero;
    FHangMeasured = true;
}

void TZadadazeruMemo::CaptureFont()
{
    bool ok = false;
    const QFont f = CaptureBaseFont(this, ok);
    FHasBaseFont = ok;
    FBaseFont = ok ? f : QFont();
}

void TZadadazeruMemo::ArmStyleTimer()
{
    FStyleTimer.stop();
    FStyleTimer.start();
}

void TZadadazeruMemo::StyleTick()
{
    FStyleTimer.stop();
    DoRestyle(FRestyleAll, -1, -1);
}

void TZadadazeruMemo::StyleTypingParagraph()
{
    if (!FPreviewRoles.isEmpty() || FLastLayout.isEmpty())
        return;
    const TTextMirror &text = Mirror();
    const int caret = Caret16();
    if (caret < 0 || caret > text.Size())
        return;
    if (document()->blockCount() == FLastLayout.size()) {
        const QTextBlock b = document()->findBlock(caret);
        if (!b.isValid())
            return;
        const int start = b.position();
        const int idx = b.blockNumber();
        const bool lastBlock = !b.next().isValid();
        TParaInfo info;
        info.Start = start;
        info.Length = lastBlock ? text.Size() - start : b.length();
        info.Kind = FLastLayout[idx].Kind;
        const QString para = text.Mid(start, b.length() - 1);
        if (HeadingLevel(para) > 0)
            info.Kind = HeadingKind(para);
        else if (ParaHeadingLevel(info.Kind) > 0)
            info.Kind = plNormal;
        const int caretPara = (FRevealAtCursor && hasFocus()) ? 0 : -1;
        TDisplayOptions o = Options(caretPara);
        o.SpellingWait = caret;
        RunStyle(TParaInfos{info}, 0, 0, o);
        return;
    }
    if (FHeadingParas > 0)
        DoRestyle(false, -1, -1);
}

void TZadadazeruMemo::CaretTick()
{
    if (!Active() || FShowMarks || !FRevealAtCursor || FStyleTimer.isActive())
        return;
    const int p = CaretParagraph();
    if (p == FLastCaretParagraph)
        return;
    if (!FLastLayout.isEmpty() && FLastLayout.last().Start + FLastLayout.last().Length == TextLength()) {
        const int old = FLastCaretParagraph;
        FLastCaretParagraph = p;
        if (old >= 0 && old < FLastLayout.size())
            StyleSome(old, old);
        if (p >= 0)
            StyleSome(p, p);
    } else {
        Restyle();
    }
}

// ---- Change handling ----------------------------------------------------------

void TZadadazeruMemo::DidChangeText()
{
    Change();
    TTextView::DidChangeText();
}

void TZadadazeruMemo::Change()
{
    if (FApplyingTyping)
        return;
    const bool undoing = TextUndoRedoInProgress(this);
    // Only a character the writer typed is kept literal. The control's own
    // edits (a paste, a replacement, what a protected Backspace or Delete
    // leaves) and undo and redo are already the markup they are meant to be.
    if (FPasteDepth == 0 && !undoing && !ReplacementInProgress() && !FTypingPending)
        ProtectTyped();
    if (undoing) {
        CancelTypingFormat();
        FRestyleAll = true;
    } else {
        ApplyPendingTyping();
    }
    // The next change is compared with the text as this one leaves it,
    // the typing format's own rewrite included.
    SetTextMark(tmChange);
    if (FFoundLength > 0) {
        FFoundLength = FFoundLength16 = 0;
        FRestyleAll = true;
    }
    if (Active()) {
        if (!undoing && !FTypingStyled)
            StyleTypingParagraph();
        ArmStyleTimer();
    }
    FTypingStyled = false;
    emit Changed();
}

void TZadadazeruMemo::EditRecorded()
{
    // The typing restyle of a keystroke (or the restyle of a new or joined
    // paragraph among headings) is made while the document still has to lay
    // the edit out, so that it costs no second layout pass.
    FTypingStyled = false;
    if (!Active() || FApplyingTyping || FPasteDepth > 0 || FTypingPending || FLastLayout.isEmpty())
        return;
    StyleTypingParagraph();
    FTypingStyled = true;
}

void TZadadazeruMemo::ProtectTyped()
{
    if (isReadOnly() || !FFormatted)
        return;
    // The text at the last change against the text now, compared around the
    // edits made since.
    const TTextMirror &now = Mirror();
    int head = 0, tail = 0;
    ChangesSince(tmChange).Compare(now, head, tail);
    if (now.Size() - head - tail != 1)
        return;
    const QChar typed = now.At(head);
    if (!IsMarkupChar(typed))
        return;
    const int ps = now.LastIndexOf(u'\n', head) + 1;
    int pe = now.IndexOf(u'\n', head);
    if (pe < 0)
        pe = now.Size();
    if (typed == u'*' && IsStarOnlyLine(now.Mid(ps, pe - ps)))
        return;
    ++FPasteDepth;
    bool escaped = false;
    try {
        escaped = ReplaceSpan(head, 0, QStringLiteral("\\"), true);
    } catch (...) {
        --FPasteDepth;
        throw;
    }
    --FPasteDepth;
    // After the backslash and the character typed.
    if (escaped)
        SelectAfterEdit16(head + 2, 0);
}

void TZadadazeruMemo::ToggleTypingFormat(quint32 bits)
{
    if (isReadOnly() || !isEnabled() || !Active() || FShowMarks || FRevealAtCursor || textCursor().hasSelection())
        return;
    BreakTextUndoCoalescing(this);
    FTypingFormat = CurrentFormatBits() ^ bits;
    SetTextMark(tmTyping);
    FTypingCaret = SelStart();
    FTypingCaret16 = CharToUtf16(Text(), FTypingCaret) - 1;
    FTypingPending = true;
}

quint32 TZadadazeruMemo::CurrentFormatBits() const
{
    const bool sel = textCursor().hasSelection();
    if (FTypingPending && !sel && !isReadOnly() && SelStart() == FTypingCaret && SameTextAsMarked(tmTyping))
        return FTypingFormat;
    if (sel) {
        bool centred = false, linked = false;
        return SelectionStyle(Text(), SelStart(), SelLength(), centred, linked);
    }
    // The style at the caret depends on its paragraph alone.
    const TTextMirror &m = Mirror();
    const int caret = Caret16();
    const int ps = m.LastIndexOf(u'\n', caret) + 1;
    int pe = m.IndexOf(u'\n', caret);
    if (pe < 0)
        pe = m.Size();
    const QString para = m.Mid(ps, pe - ps);
    return CaretInlineStyle(para, Utf16ToChar(para, caret - ps + 1));
}

bool TZadadazeruMemo::SameTextAsMarked(TTextMark mark) const
{
    if (!TextMarked(mark))
        return false;
    const TTextChanges &since = ChangesSince(mark);
    if (since.Empty())
        return true;
    if (since.OldSize() != TextLength())
        return false;
    int head = 0, tail = 0;
    since.Compare(Mirror(), head, tail);
    return head == TextLength();
}

void TZadadazeruMemo::CancelTypingFormat()
{
    FTypingPending = false;
    DropTextMark(tmTyping);
}

void TZadadazeruMemo::ApplyPendingTyping()
{
    if (!FTypingPending)
        return;
    if (isReadOnly() || !Active() || FShowMarks || FRevealAtCursor) {
        CancelTypingFormat();
        return;
    }
    if (SameTextAsMarked(tmTyping))
        return;
    const TTextChanges &since = ChangesSince(tmTyping);
    const TTextMirror &cur = Mirror();
    const int p = FTypingCaret16;
    const int added = cur.Size() - since.OldSize();
    if (added < 1 || p < 0 || !since.IsInsertion(cur, p, added)) {
        CancelTypingFormat();
        return;
    }
    const QString ins = cur.Mid(p, added);
    // The styled insertion rewrites the caret's paragraph alone: it is given
    // that paragraph as it was, and its result replaces the paragraph now.
    const int ps = cur.LastIndexOf(u'\n', p) + 1;
    int pe = cur.IndexOf(u'\n', p + added);
    if (pe < 0)
        pe = cur.Size();
    const QString was = cur.Mid(ps, p - ps) + cur.Mid(p + added, pe - p - added);
    QString styled;
    int styledCaret = 0;
    if (!InsertStyledText(was, Utf16ToChar(was, p - ps + 1), ins, FTypingFormat, styled, styledCaret)) {
        CancelTypingFormat();
        return;
    }
    FApplyingTyping = true;
    bool applied = false;
    try {
        // The writer typed the styled text, not plain text that then changed.
        const TJoinedEdits join(this, true);
        applied = ReplaceSpan(ps, pe - ps, styled, true);
    } catch (...) {
        FApplyingTyping = false;
        throw;
    }
    FApplyingTyping = false;
    if (!applied) {
        CancelTypingFormat();
        return;
    }
    const int caret16 = ps + CharToUtf16(styled, styledCaret) - 1;
    SelectAfterEdit16(caret16, 0);
    ContinueTypingAt(caret16);
    FTypingCaret = caret16 - Mirror().LowSurrogatesBefore(caret16);
    FTypingCaret16 = caret16;
    SetTextMark(tmTyping);
}

void TZadadazeruMemo::PasteAsWords(const QString &text, bool isMarkup)
{
    if (isReadOnly() || !isEnabled())
        return;
    const TTakeOut takeOut = TakeOutSelection();
    if (takeOut == toRefused)
        return;
    QString s = LfText(text);
    const QTextCursor c = textCursor();
    int s16 = c.selectionStart();
    const int e16 = c.selectionEnd();
    if (FFormatted && !isMarkup) {
        s = EscapeTypedMarkup(s);
    } else if (!FFormatted && isMarkup) {
        s = PlainTextOf(s, 0, int(s.size()) - SurrogatesIn(s));
    } else if (FFormatted) {
        const QString &all = Text();
        const int paraStart = s16 > 0 ? int(all.lastIndexOf(u'\n', s16 - 1)) + 1 : 0;
        qsizetype paraEnd = all.indexOf(u'\n', paraStart);
        if (paraEnd < 0)
            paraEnd = all.size();
        const QString para = all.mid(paraStart, paraEnd - paraStart);
        const int before = s16 - paraStart;
        JoinPastedParagraphs(s, s16, para, before);
        // Inline marks that meet where one line goes in after the
        // paragraph's mark can read otherwise than both sides did (an
        // italic word inside italic words): the paragraph is then written
        // again from what the writer sees.
        if (!s.contains(u'\n') && before > 0 && before >= TextStartOf(para) && e16 <= paraEnd) {
            QString joined;
            int caret = 0;
            const QString plain = para.left(before) + s + para.mid(e16 - paraStart);
            const int selStart = Utf16ToChar(para, before + 1);
            const int selLen = Utf16ToChar(para, e16 - paraStart + 1) - selStart;
            if (InsertMarkupPiece(para, selStart, selLen, s, joined, caret) && !ReadsTheSame(plain, joined)) {
                if (PasteSpan(paraStart, int(paraEnd) - paraStart, joined, takeOut))
                    SelectAfterEdit16(paraStart + CharToUtf16(joined, caret) - 1, 0);
                return;
            }
        }
    }
    // A paragraph's mark and TABs hold no surrogates: units and characters agree.
    const int newCaret = SelStart() - (c.selectionStart() - s16) + int(s.size()) - SurrogatesIn(s);
    const bool pasted = PasteSpan(s16, e16 - s16, s, takeOut);
    if (pasted)
        SelectAfterEdit16(s16 + int(s.size()), 0);
    else
        SelectAfterEdit(newCaret, 0);
}

// A paste's one undoable edit; after a selection taken out it joins that
// step.
bool TZadadazeruMemo::PasteSpan(int start16, int len16, const QString &text, TTakeOut takeOut)
{
    ++FPasteDepth;
    struct Leave {
        int &Depth;
        ~Leave() { --Depth; }
    } leave{FPasteDepth};
    if (Active() && takeOut == toPlain)
        BreakTextUndoCoalescing(this);
    bool pasted = false;
    {
        const TJoinedEdits join(this, takeOut == toTaken);
        pasted = ReplaceSpan(start16, len16, text, true);
    }
    if (Active())
        BreakTextUndoCoalescing(this);
    return pasted;
}

void TZadadazeruMemo::ReplaceText(const QString &newText, bool undoable)
{
    if (!FApplyingTyping)
        CancelTypingFormat();
    if (!Active()) {
        SetText(newText);
        return;
    }
    const QString old = Text();
    if (old == newText)
        return;
    int head = CommonHead(old, newText);
    int tail = CommonTail(old, newText, int(qMin(old.size(), newText.size())) - head);
    // Never split a surrogate pair.
    if (head > 0 && old[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && old[old.size() - tail].isLowSurrogate())
        --tail;
    const int removeLen = int(old.size()) - head - tail;
    ReplaceMiddle(head, removeLen, newText.mid(head, newText.size() - head - tail), undoable,
                  [&newText] { return newText; });
}

bool TZadadazeruMemo::ReplaceSpan(int pos, int len, const QString &text, bool undoable)
{
    if (!FApplyingTyping)
        CancelTypingFormat();
    const TTextMirror &m = Mirror();
    const int oldSize = m.Size();
    pos = qBound(0, pos, oldSize);
    len = qBound(0, len, oldSize - pos);
    const int added = int(text.size());
    auto newText = [&] { return m.Mid(0, pos) + text + m.Mid(pos + len, oldSize - pos - len); };
    if (!Active()) {
        const QString whole = newText();
        SetText(whole);
        return Text() == whole;
    }
    // The longest common start and end of the text and the new text, as
    // ReplaceText finds them; both are the same outside the span.
    const int newSize = oldSize - len + added;
    auto newAt = [&](int i) { return i < pos ? m.At(i) : i < pos + added ? text[i - pos] : m.At(i - added + len); };
    const int n = qMin(oldSize, newSize);
    int head = pos;
    while (head < n && m.At(head) == newAt(head))
        ++head;
    if (head == n && oldSize == newSize)
        return true;
    const int limit = n - head;
    int tail = qMin(oldSize - pos - len, limit);
    while (tail < limit && m.At(oldSize - 1 - tail) == newAt(newSize - 1 - tail))
        ++tail;
    if (head > 0 && m.At(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && m.At(oldSize - tail).isLowSurrogate())
        --tail;
    QString middle(newSize - head - tail, Qt::Uninitialized);
    for (int i = head; i < newSize - tail; ++i)
        middle[i - head] = newAt(i);
    return ReplaceMiddle(head, oldSize - head - tail, middle, undoable, newText);
}

bool TZadadazeruMemo::ReplaceMiddle(int head, int removeLen, const QString &middle, bool undoable,
                                    const std::function<QString()> &newText)
{
    ClearFound(false);
    const int newSize = TextLength() - removeLen + int(middle.size());
    // Only a replacement the view does not make needs the whole new text.
    const QString whole = undoable ? QString() : newText();
    const quint64 serial = EditSerial();
    // The text is the new one when this was the one edit and it holds the
    // middle (the view never touches what lies around the range).
    auto replaced = [&] { return EditSerial() == serial + 1 && TextLength() == newSize && Mirror().Equals(head, middle); };
    // A line break put in at a paragraph's start moves that paragraph into a
    // block of its own, which has none of its styling yet: it is restyled
    // with the change even though its text is the same.
    const int styleTo = head + int(middle.size()) + (middle.endsWith(u'\n') ? 1 : 0);
    // The touched paragraphs are restyled before the document lays the
    // replacement out, which then is its one layout pass; the caret's own
    // restyle of the change that follows has nothing left to do.
    bool restyled = false;
    const bool ok = TTextView::ReplaceRange(head, removeLen, middle, undoable, [&] {
        if (!replaced())
            return;
        DoRestyle(false, head, styleTo);
        restyled = true;
        FTypingStyled = true;
    });
    if (ok && replaced()) {
        if (!undoable) {
            // The control's own edit: nothing in it was typed.
            ++FPasteDepth;
            try {
                Change();
            } catch (...) {
                --FPasteDepth;
                throw;
            }
            --FPasteDepth;
        }
        if (!restyled)
            DoRestyle(false, head, styleTo);
        else if (Active() && FStyleUpdateCount == 0)
            FStyleTimer.stop(); // as the restyle after the change would
        FTypingStyled = false;
        return true;
    }
    FTypingStyled = false;
    if (!undoable) {
        SetText(whole);
        return Text() == whole;
    }
    return false;
}

bool TZadadazeruMemo::ApplyFormatEdit(const QString &newMarkup, int selStart, int selLen, bool focus)
{
    if (isReadOnly() || !isEnabled() || newMarkup == Text())
        return false;
    CancelTypingFormat();
    if (focus && !hasFocus() && focusPolicy() != Qt::NoFocus && isVisible())
        setFocus();
    if (Active())
        BreakTextUndoCoalescing(this);
    ReplaceText(newMarkup, true);
    if (Active())
        BreakTextUndoCoalescing(this);
    if (Text() == newMarkup) {
        SelectAfterEdit(selStart, selLen);
        return true;
    }
    return false;
}

void TZadadazeruMemo::SelectAfterEdit(int start, int len)
{
    if (Active() && start >= 0 && len >= 0) {
        const QString &t = Text();
        const int s16 = CharToUtf16(t, start) - 1;
        const int e16 = CharToUtf16(t, start + len) - 1;
        if (s16 >= 0 && e16 >= s16 && e16 <= t.size() && SelectRangeInPlace(this, s16, e16 - s16))
            return;
    }
    SetSelStart(start);
    SetSelLength(len);
}

void TZadadazeruMemo::ShowFound(int start, int len)
{
    ClearFound(false);
    if (len > 0 && Active()) {
        const QString &t = Text();
        FFoundStart = start;
        FFoundLength = len;
        FFoundStart16 = CharToUtf16(t, start) - 1;
        FFoundLength16 = CharToUtf16(t, start + len) - 1 - FFoundStart16;
        SetSelStart(start);
        StyleRange16(FFoundStart16, FFoundLength16);
        RevealRange(this, FFoundStart16, FFoundLength16);
    } else {
        SetSelStart(start);
        SetSelLength(len);
    }
}

bool TZadadazeruMemo::FoundAtCaret() const
{
    return FFoundLength >= 1 && !textCursor().hasSelection() && SelStart() == FFoundStart;
}

void TZadadazeruMemo::ClearFound(bool select)
{
    if (FFoundLength <= 0)
        return;
    const bool atCaret = FoundAtCaret();
    const int s = FFoundStart, l = FFoundLength, s16 = FFoundStart16, l16 = FFoundLength16;
    FFoundLength = FFoundLength16 = 0;
    StyleRange16(s16, l16);
    if (select && atCaret)
        SelectAfterEdit(s, l);
}

// ---- Events -----------------------------------------------------------------------

void TZadadazeruMemo::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (FTypingPending) {
        bool cancel = textCursor().hasSelection() || SelStart() != FTypingCaret || IsCancelKey(key);
        if (mods & (Qt::ControlModifier | Qt::MetaModifier)) {
            const bool cmdAlone = mods == Qt::ControlModifier;
            if (!(cmdAlone && (key == Qt::Key_B || key == Qt::Key_I || key == Qt::Key_U)))
                cancel = true;
        }
        if (cancel)
            CancelTypingFormat();
    }
    if (OnKeyDown && OnKeyDown(e))
        return;
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier && !isReadOnly() && Active() &&
        !FShowMarks && !FRevealAtCursor) {
        if (ProtectedKey(key == Qt::Key_Backspace)) {
            e->accept();
            return;
        }
    }
    // What replaces a selection that holds part of a mark, or runs over a
    // paragraph break, comes after the selection is taken out as Delete
    // takes it; typed alone it would leave the other half of a mark behind
    // as text.
    const QString typed = e->text();
    const bool typing = !typed.isEmpty() && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) &&
                        (typed[0] >= u' ' || typed[0] == u'\t' || typed[0] == u'\r') && typed[0] != QChar(0x7f);
    TTakeOut takeOut = toPlain;
    if (typing && !TakeOutBeforeReplacing(takeOut)) {
        e->accept();
        return;
    }
    const TJoinedEdits join(this, takeOut == toTaken);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier && !isReadOnly() && Active() &&
        FFormatted && !FShowMarks && !FRevealAtCursor && ParagraphBreakKey()) {
        e->accept();
        return;
    }
    TTextView::keyPressEvent(e);
}

void TZadadazeruMemo::inputMethodEvent(QInputMethodEvent *e)
{
    TTakeOut takeOut = toPlain;
    if ((!e->commitString().isEmpty() || !e->preeditString().isEmpty()) && !TakeOutBeforeReplacing(takeOut)) {
        e->accept();
        return;
    }
    const TJoinedEdits join(this, takeOut == toTaken);
    TTextView::inputMethodEvent(e);
}

// What replaces the selection is to come: it is taken out first when that
// is needed (TakeOut tells how); False when it may not be replaced.
bool TZadadazeruMemo::TakeOutBeforeReplacing(TTakeOut &takeOut)
{
    takeOut = textCursor().hasSelection() ? TakeOutSelection() : toPlain;
    return takeOut != toRefused;
}

void TZadadazeruMemo::CutSelection()
{
    if (!textCursor().hasSelection())
        return;
    copy();
    if (isReadOnly())
        return;
    if (TakeOutSelection() == toPlain) {
        QTextCursor c = textCursor();
        c.removeSelectedText();
    }
}

// Whether replacing the selection as it stands could leave half of a mark
// behind: it holds a hidden mark or runs over a paragraph break.
bool TZadadazeruMemo::SelectionCutsMarks() const
{
    const TTextMirror &m = Mirror();
    const QTextCursor c = textCursor();
    const int s16 = c.selectionStart(), e16 = c.selectionEnd();
    const int lf = m.IndexOf(u'\n', s16);
    if (lf >= 0 && lf < e16)
        return true;
    const int a = m.LastIndexOf(u'\n', s16) + 1;
    const int b = lf < 0 ? m.Size() : lf;
    const QString para = m.Mid(a, b - a);
    if (!MayHaveMarks(para))
        return false;
    const TMarkSpans spans = ParagraphSpans(para);
    for (int p = s16; p < e16; ++p)
        if (HiddenAt(spans, p - a))
            return true;
    return false;
}

// Takes the selection out as Delete would when replacing it as it stands
// could cut a mark: toTaken when it did (an undo step that the edit
// replacing the selection joins), toRefused when the selection may not go
// (part of a special line), toPlain when an ordinary replacement is right.
TZadadazeruMemo::TTakeOut TZadadazeruMemo::TakeOutSelection()
{
    if (!textCursor().hasSelection() || isReadOnly() || !Active() || !FFormatted || FShowMarks || FRevealAtCursor ||
        !SelectionCutsMarks())
        return toPlain;
    const quint64 serial = EditSerial();
    const QString before = Text();
    if (!ProtectedKey(false))
        return toPlain;
    // The window may put the text back (a combined view's divider lines
    // go only whole): then what replaces the selection has no place.
    if (EditSerial() != serial && !textCursor().hasSelection() && Text() != before)
        return toTaken;
    return toRefused;
}

// Return asked of the paragraph break on the paragraph at the caret; True
// when it took the key.
bool TZadadazeruMemo::ParagraphBreakKey()
{
    const TTextMirror &m = Mirror();
    const QTextCursor c = textCursor();
    const int s16 = c.selectionStart(), e16 = c.selectionEnd();
    const int a = m.LastIndexOf(u'\n', s16) + 1;
    int b = m.IndexOf(u'\n', a);
    if (b < 0)
        b = m.Size();
    if (e16 > b)
        return false;
    const QString was = m.Mid(a, b - a);
    const int selStart = Utf16ToChar(was, s16 - a + 1);
    const int selLen = Utf16ToChar(was, e16 - a + 1) - selStart;
    QString now;
    int caret = 0;
    if (!InsertParagraphBreak(was, selStart, selLen, now, caret))
        return false;
    if (ReplaceSpan(a, b - a, now, true))
        SelectAfterEdit16(a + CharToUtf16(now, caret) - 1, 0);
    return true;
}

// Backspace or Delete asked of the protected deletion on the paragraphs
// around the selection and one more on each side, which is all it ever
// reads; True when it took the key.
bool TZadadazeruMemo::ProtectedKey(bool backspace)
{
    const TTextMirror &m = Mirror();
    const QTextCursor c = textCursor();
    const int s16 = c.selectionStart(), e16 = c.selectionEnd();
    int a = m.LastIndexOf(u'\n', s16) + 1;
    if (a > 0)
        a = m.LastIndexOf(u'\n', a - 1) + 1;
    int b = m.IndexOf(u'\n', e16);
    if (b >= 0)
        b = m.IndexOf(u'\n', b + 1);
    if (b < 0)
        b = m.Size();
    const QString was = m.Mid(a, b - a);
    const int selStart = Utf16ToChar(was, s16 - a + 1);
    const int selLen = Utf16ToChar(was, e16 - a + 1) - selStart;
    QString now;
    int caret = 0;
    if (!ProtectedDelete(was, selStart, selLen, backspace, now, caret))
        return false;
    if (now != was && ReplaceSpan(a, b - a, now, true))
        SelectAfterEdit16(a + CharToUtf16(now, caret) - 1, 0);
    return true;
}

void TZadadazeruMemo::SelectAfterEdit16(int start16, int len16)
{
    if (Active() && start16 >= 0 && len16 >= 0 && start16 + len16 <= TextLength() &&
        SelectRangeInPlace(this, start16, len16))
        return;
    const int start = start16 - Mirror().LowSurrogatesBefore(start16);
    SelectAfterEdit(start, start16 + len16 - Mirror().LowSurrogatesBefore(start16 + len16) - start);
}

void TZadadazeruMemo::mousePressEvent(QMouseEvent *e)
{
    CancelTypingFormat();
    TTextView::mousePressEvent(e);
}

void TZadadazeruMemo::focusInEvent(QFocusEvent *e)
{
    TTextView::focusInEvent(e);
    if (Active() && FRevealAtCursor)
        FCaretTimer.start();
}

void TZadadazeruMemo::focusOutEvent(QFocusEvent *e)
{
    CancelTypingFormat();
    TTextView::focusOutEvent(e);
    FCaretTimer.stop();
    if (Active() && FLastCaretParagraph >= 0) {
        const int p = FLastCaretParagraph;
        FLastCaretParagraph = -1;
        if (!FShowMarks && p < FLastLayout.size())
            StyleSome(p, p);
    }
}

void TZadadazeruMemo::resizeEvent(QResizeEvent *e)
{
    TTextView::resizeEvent(e);
    if (width() == FLastWidth)
        return;
    FLastWidth = width();
    if (Active() && ((FFitDividers && TextHasDivider()) || !FPictureFiles.isEmpty())) {
        FRestyleAll = true;
        ArmStyleTimer();
    }
}

void TZadadazeruMemo::changeEvent(QEvent *e)
{
    TTextView::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        FHangMeasured = false;
        CaptureFont();
        Restyle();
    }
}

bool TZadadazeruMemo::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (source->hasFormat(QLatin1String(MimeBookText)) || source->hasText() ||
                      TTextView::canInsertFromMimeData(source));
}

void TZadadazeruMemo::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    if (source->hasFormat(QLatin1String(MimeBookText))) {
        const QByteArray data = source->data(QLatin1String(MimeBookText));
        if (data.size() <= ClipboardLimit) {
            PasteAsWords(QString::fromUtf8(data), true);
            return;
        }
    }
    const TClipboardConverters &conv = ClipboardConverters();
    if (conv.RichToMarkup && (source->hasFormat(QLatin1String(MimeRtf)) || source->hasHtml())) {
        QByteArray rtf = source->data(QLatin1String(MimeRtf));
        if (rtf.isEmpty())
            rtf = source->data(QLatin1String(MimeRtfAlt));
        QByteArray html = source->data(QLatin1String(MimeHtml));
        if (rtf.size() > ClipboardLimit)
            rtf.clear();
        if (html.size() > ClipboardLimit)
            html.clear();
        QString markup;
        if ((!rtf.isEmpty() || !html.isEmpty()) && conv.RichToMarkup(rtf, html, markup)) {
            PasteAsWords(markup, true);
            return;
        }
    }
    if (source->hasText())
        PasteAsWords(source->text(), false);
}

QMimeData *TZadadazeruMemo::createMimeDataFromSelection() const
{
    auto *md = new QMimeData;
    const QString &t = Text();
    const int start = SelStart(), len = SelLength();
    const QString plain = FFormatted ? PlainTextOf(t, start, len) : textCursor().selectedText().replace(QChar(0x2029), u'\n');
    const QString markup = FFormatted ? SelectionMarkup(t, start, len) : plain;
    md->setText(plain);
    const TClipboardConverters &conv = ClipboardConverters();
    const QByteArray rtf = conv.MarkupToRtf ? conv.MarkupToRtf(markup) : QByteArray();
    if (!rtf.isEmpty())
        md->setData(QLatin1String(MimeRtf), rtf);
    const QString html = conv.MarkupToHtml ? conv.MarkupToHtml(markup) : PlainTextHtml(plain);
    md->setData(QLatin1String(MimeHtml), html.toUtf8());
    md->setData(QLatin1String(MimeBookText), markup.toUtf8());
    return md;
}
