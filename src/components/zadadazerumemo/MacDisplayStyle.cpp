// The styling pass: block formats per paragraph kind and layout-only
// character formats per span. Characters are never touched, so the document
// stays equal to the markup; nothing here is an edit or an undo step.
#include "MacDisplay.h"

#include "MacWriting.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include <optional>

namespace {

const QString &PictureMark()
{
    static const QString m = PictureLine(u"");
    return m;
}

// Everything one pass shares: fonts and block formats made once.
struct Pass {
    const TDisplayOptions &O;
    QFont Base;
    bool HasBase = false;
    QFont Italic, Bold, BoldItalic;
    QFont Heading[3], HeadingItalic[3];
    bool HeadingMade[3] = {false, false, false};
    QTextCharFormat Hidden;
    // Formats of spans made so far in this pass, by look.
    QHash<quint64, QTextCharFormat> SpanFormats;
    bool Spell = false;
    // The base font is the document's own and the page's ink is black: a
    // format then needs only what differs from that look, and fewer
    // properties are less for the layout to merge and compare on every run.
    bool DefaultLook = false;

    explicit Pass(const TDisplayOptions &o) : O(o) {}

    // F with Font over it.
    QTextCharFormat WithFont(const QTextCharFormat &f, const QFont &font) const
    {
        QTextCharFormat out = f;
        if (DefaultLook) {
            QFont same = Base;
            same.setItalic(font.italic());
            same.setWeight(font.weight());
            if (font.pointSizeF() > 0)
                same.setPointSizeF(font.pointSizeF());
            if (same == font) {
                if (font.italic() != Base.italic())
                    out.setFontItalic(font.italic());
                if (font.weight() != Base.weight())
                    out.setFontWeight(font.weight());
                if (font.pointSizeF() > 0 && font.pointSizeF() != Base.pointSizeF())
                    out.setFontPointSize(font.pointSizeF());
                return out;
            }
        }
        out.setFont(font, QTextCharFormat::FontPropertiesAll);
        return out;
    }

    double BaseSize() const { return Base.pointSizeF() > 0 ? Base.pointSizeF() : QFontInfo(Base).pointSizeF(); }

    QFont Sized(QFont f, double pt) const
    {
        f.setPointSizeF(qMax(1.0, pt));
        return f;
    }
    void MakeHeading(int level)
    {
        const int i = level - 1;
        if (HeadingMade[i])
            return;
        HeadingMade[i] = true;
        const double pt = qMax(1.0, BaseSize() * O.HeadingScales[i] / 100.0);
        Heading[i] = Sized(Bold, pt);
        HeadingItalic[i] = Sized(BoldItalic, pt);
    }
};

QTextBlockFormat KindFormat(const Pass &p, TParaKind kind)
{
    QTextBlockFormat f;
    double indent = 0, spacing = 0, height = p.O.LineSpacing;
    Qt::Alignment align = Qt::AlignLeft;
    switch (kind) {
    case plNormal:
        indent = p.O.FirstLineIndent;
        break;
    case plFlush:
        break;
    case plCentred:
        align = Qt::AlignHCenter;
        break;
    case plDivider:
        spacing = 6;
        height = 1.0;
        break;
    case plHeading1:
    case plHeading2:
    case plHeading3:
        spacing = 6;
        break;
    case plCentredHeading1:
    case plCentredHeading2:
    case plCentredHeading3:
        spacing = 6;
        align = Qt::AlignHCenter;
        break;
    case plRight:
        align = Qt::AlignRight;
        break;
    }
    // The natural alignment is the default one: a property fewer for the
    // layout to read on every block it moves.
    if (align != Qt::AlignLeft)
        f.setAlignment(align);
    if (indent != 0)
        f.setTextIndent(indent);
    if (height > 1)
        f.setLineHeight(height * 100, QTextBlockFormat::ProportionalHeight);
    if (spacing > 0) {
        f.setTopMargin(spacing);
        f.setBottomMargin(spacing);
    }
    return f;
}

// Digits of a list number "1. " to "999. " at U+P (0-based) with a hang
// width for its length; 0 for none.
int NumberAt(QStringView para, int p, const TDisplayOptions &o)
{
    int n = 0;
    while (p + n < para.size() && n < 4 && para[p + n] >= u'0' && para[p + n] <= u'9')
        ++n;
    if (n < 1 || n > 3)
        return 0;
    if (p + n + 1 >= para.size() || para[p + n] != u'.' || para[p + n + 1] != u' ')
        return 0;
    return o.HangWidths[n - 1] > 0 ? n : 0;
}

QTextBlockFormat BlockFormat(const Pass &p, int tabs, int digits)
{
    tabs = qMin(tabs, 8);
    if (digits < 0 || digits > 3)
        digits = 0;
    QTextBlockFormat f;
    if (p.O.LineSpacing > 1)
        f.setLineHeight(p.O.LineSpacing * 100, QTextBlockFormat::ProportionalHeight);
    // The TABs move the first line out to Tabs x BlockIndent; following
    // lines start there too, past the number when there is one.
    const double head = tabs * p.O.BlockIndent + (digits > 0 ? p.O.HangWidths[digits - 1] : 0);
    f.setLeftMargin(head);
    f.setTextIndent(-head);
    return f;
}

bool SameBlockFormat(const QTextBlockFormat &a, const QTextBlockFormat &b)
{
    return a.alignment() == b.alignment() && a.textIndent() == b.textIndent() && a.leftMargin() == b.leftMargin() &&
           a.topMargin() == b.topMargin() && a.bottomMargin() == b.bottomMargin() &&
           a.lineHeight() == b.lineHeight() && a.lineHeightType() == b.lineHeightType() &&
           a.nonBreakableLines() == b.nonBreakableLines();
}

void Range(QList<QTextLayout::FormatRange> &out, int start, int len, const QTextCharFormat &f)
{
    if (len <= 0)
        return;
    QTextLayout::FormatRange &r = out.emplaceBack();
    r.start = start;
    r.length = len;
    r.format = f;
}

// Where a pass reads the text: one whole string, or the view's own copy
// (read a paragraph at a time).
struct WholeText {
    const QString &S;
    bool Empty() const { return S.isEmpty(); }
    QStringView Para(int start, int len, QString &) const { return QStringView(S).mid(start, len); }
    QChar At(int i) const { return S[i]; }
    bool StartsAt(int pos, QStringView m) const { return QStringView(S).mid(pos).startsWith(m); }
    int IndexOf(QChar c, int from) const { return int(S.indexOf(c, from)); }
};

struct CopiedText {
    const TTextMirror &M;
    bool Empty() const { return M.Size() == 0; }
    QStringView Para(int start, int len, QString &buf) const
    {
        buf = M.Mid(start, len);
        return buf;
    }
    QChar At(int i) const { return M.At(i); }
    bool StartsAt(int pos, QStringView m) const { return M.Equals(pos, m); }
    int IndexOf(QChar c, int from) const { return M.IndexOf(c, from); }
};

template <typename Source>
void StylePass(TTextView *view, const Source &text, const TParaInfos &layout, int first, int last,
               const TDisplayOptions &options, const QFont *baseFont)
{
    QWidget *handle = view;
    QTextDocument *doc = view->document();
    // Hidden link tags take no width by their format alone here, so the
    // layout needs nothing installed for them.
    first = qMax(first, 0);
    last = qMin(last, int(layout.size()) - 1);

    Pass p(options);
    if (baseFont) {
        p.Base = *baseFont;
        p.HasBase = true;
        p.Italic = p.Base;
        p.Italic.setItalic(true);
        p.Bold = p.Base;
        p.Bold.setBold(true);
        p.BoldItalic = p.Bold;
        p.BoldItalic.setItalic(true);
    }
    p.Spell = view->ContinuousSpellChecking() && SpellingAvailable();

    const double scrollTop = GetScrollTop(handle);
    const int textLen = view->TextLength();
    if (text.Empty() || first > last || textLen == 0)
        return;

    const QColor black(0, 0, 0), grey = RgbColour(MarkGreyRgb);
    // Text without a format of its own is drawn in the document's font and
    // the page's ink; when those are the base font and black, the plain
    // look is what the block shows anyway.
    const bool defaultLook =
        p.HasBase && p.Base == doc->defaultFont() && view->palette().color(QPalette::Text) == black;
    p.DefaultLook = defaultLook;
    p.Hidden = defaultLook ? HiddenMarkFormat(false) : HiddenMarkFormat();
    // Each kind's paragraph format, made once a pass.
    std::optional<QTextBlockFormat> kinds[plRight + 1];
    auto kindFormat = [&](TParaKind kind) {
        if (kind < 0 || kind > plRight)
            return KindFormat(p, kind);
        if (!kinds[kind])
            kinds[kind] = KindFormat(p, kind);
        return *kinds[kind];
    };
    // The look every paragraph starts from, made once a pass.
    QTextCharFormat plainBase;
    if (p.HasBase && !defaultLook)
        plainBase.setFont(p.Base, QTextCharFormat::FontPropertiesAll);
    plainBase.setForeground(black);
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(QColor(220, 0, 0));
    double firstBlockRoom = 0;
    bool styledFirstBlock = false;
    bool picturesStyled = false;

    // Picture lines are numbered in text order: count those before the
    // first one styled here, once, only when one is met.
    int pictureCount = -1, pictureCountedTo = 0;
    auto pictureNumber = [&](int start) {
        if (pictureCount < 0)
            pictureCount = 0;
        int at = pictureCountedTo;
        while (at < start) {
            if ((at == 0 || text.At(at - 1) == u'\n') && text.StartsAt(at, PictureMark()))
                ++pictureCount;
            const int nl = text.IndexOf(u'\n', at);
            if (nl < 0 || nl >= start) {
                at = start;
                break;
            }
            at = nl + 1;
        }
        pictureCountedTo = start + 1;
        return pictureCount++;
    };

    // One edit block over the pass: the document gathers every block's new
    // formats into one change and lays that out once, when the batch ends
    // (still inside the styling, so that the notice is not taken for an
    // edit). Marking each block dirty instead made the layout walk all the
    // blocks after it, once per block. While the document is telling of an
    // edit, its own layout of that edit takes in what is marked now; an edit
    // block ending then would lay out and notify in the middle of the
    // notice, and the window could edit again inside it.
    const bool inNotice = view->InDocumentNotice();
    struct Batch {
        TTextView *View;
        QTextCursor C;
        bool Open;
        Batch(TTextView *v, bool open) : View(v), C(v->document()), Open(open)
        {
            View->BeginStyling();
            if (Open)
                C.beginEditBlock();
        }
        ~Batch()
        {
            if (Open)
                C.endEditBlock();
            View->EndStyling();
        }
    };
    std::optional<Batch> batch(std::in_place, view, !inNotice);
    QTextBlock block;
    for (int j = first; j <= last; ++j) {
        const TParaInfo &info = layout[j];
        if (info.Start >= textLen)
            break;
        if (!block.isValid() || block.position() != info.Start)
            block = doc->findBlock(info.Start);
        if (!block.isValid() || block.position() != info.Start)
            break;
        QTextBlock cur = block;
        block = block.next();

        const int visLen = qMin(cur.length() - 1, textLen - info.Start);
        QString paraBuf;
        const QStringView para = text.Para(info.Start, qMax(0, visLen), paraBuf);
        if (cur.blockNumber() == 0)
            styledFirstBlock = true;

        // Paragraph format.
        QTextBlockFormat bf = kindFormat(info.Kind);
        if ((info.Kind == plNormal || info.Kind == plFlush) && options.BlockIndent > 0 && para.startsWith(u'\t')) {
            int tabs = 0;
            while (tabs < para.size() && para[tabs] == u'\t')
                ++tabs;
            bf = BlockFormat(p, tabs, NumberAt(para, tabs, options));
        }
        const TNotesPreviewRole role = j < options.Roles.size() ? options.Roles[j] : nprNone;
        if (role != nprNone) {
            double before = 0, after = 6, extra = 0;
            switch (role) {
            case nprTitle: after = 4; break;
            case nprSubtitle: after = 12; break;
            case nprChapter: before = 6; after = 4; break;
            case nprScene: before = 6; after = 4; extra = 18; break;
            case nprSceneBody: extra = 18; break;
            case nprRule: before = 6; after = 0; break;
            default: break;
            }
            if (role == nprChapterBody || role == nprSceneBody) {
                // a copy of the kind's format
            } else {
                bf = QTextBlockFormat();
                bf.setAlignment(role == nprTitle || role == nprSubtitle ? Qt::AlignHCenter : Qt::AlignLeft);
            }
            bf.setTopMargin(before);
            bf.setBottomMargin(after);
            if (extra != 0)
                bf.setLeftMargin(bf.leftMargin() + extra);
        }

        QTextCharFormat base = plainBase;
        if (j < options.Comparison.size() && options.Comparison[j])
            base.setBackground(RgbColour(ComparisonRgb));

        QList<QTextLayout::FormatRange> ranges;
        TBlockLook look;
        const bool marksShown = options.ShowMarks || j == options.CaretParagraph;

        bool done = visLen <= 0;
        // Pictures.
        if (!done && !options.PictureFiles.isEmpty() && para.startsWith(PictureMark())) {
            const int n = pictureNumber(info.Start);
            const QImage img = n < options.PictureFiles.size() && p.HasBase ? PictureImage(options.PictureFiles[n]) : QImage();
            const double h = img.isNull() ? 0 : PictureDrawHeight(img.size(), view->AvailableWidth(), p.BaseSize());
            if (h >= 1) {
                QFont lineFont = p.Base;
                lineFont.setPointSizeF(qMax(1.0, p.BaseSize() * 0.85));
                const QFontMetricsF fm(lineFont);
                bf = QTextBlockFormat();
                bf.setAlignment(Qt::AlignHCenter);
                bf.setTopMargin(h + 12);
                bf.setBottomMargin(fm.lineSpacing() * 0.5);
                bf.setNonBreakableLines(true);
                if (cur.blockNumber() == 0)
                    firstBlockRoom = h + 12;
                QTextCharFormat lf = p.WithFont(base, lineFont);
                lf.setForeground(grey);
                if (marksShown) {
                    Range(ranges, 0, visLen, lf);
                } else {
                    const int pre = qMin(11, visLen);
                    Range(ranges, 0, pre, p.Hidden);
                    Range(ranges, pre, visLen - pre, lf);
                }
                view->NotePictures();
                picturesStyled = true;
                look.Picture = img;
                look.PictureHeight = h;
                look.LineAscent = fm.ascent();
                done = true;
            }
        }
        if (!done && role >= nprTitle && role <= nprScene) {
            QTextCharFormat f = base;
            if (role == nprTitle || role == nprChapter)
                f.setForeground(RgbColour(PreviewTitleRgb));
            else if (role == nprSubtitle)
                f.setForeground(RgbColour(PreviewSubtitleRgb));
            if (role != nprSubtitle && p.HasBase) {
                const double scale = role == nprTitle ? 1.5 : role == nprChapter ? 1.25 : 1.0;
                f = p.WithFont(f, p.Sized(p.Bold, p.BaseSize() * scale));
            }
            Range(ranges, 0, visLen, f);
            done = true;
        }
        if (!done && (info.Kind == plDivider || role == nprRule)) {
            QTextCharFormat f = base;
            f.setForeground(role == nprRule ? RgbColour(PreviewRuleRgb) : grey);
            if (options.DividerKern != 0) {
                f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                f.setFontLetterSpacing(options.DividerKern);
            }
            Range(ranges, 0, visLen, f);
            done = true;
        }
        if (!done && !p.HasBase) {
            Range(ranges, 0, visLen, base);
            done = true;
        }
        if (!done) {
            const int level = ParaHeadingLevel(info.Kind);
            QTextCharFormat paraFmt = base;
            if (level >= 1 && level <= 3) {
                p.MakeHeading(level);
                paraFmt = p.WithFont(base, p.Heading[level - 1]);
            }
            // Plain text in the document's own look needs no range: fewer
            // ranges make fewer runs for the layout to resolve and shape.
            const bool plainIsDefault = level == 0 && defaultLook && !base.hasProperty(QTextFormat::BackgroundBrush);
            auto plain = [&](int start, int len) {
                if (!plainIsDefault)
                    Range(ranges, start, len, paraFmt);
            };
            const bool marked = MayHaveMarks(para);
            const TMarkSpans spans = marked ? ParagraphSpans(para) : TMarkSpans();
            const bool background = base.hasProperty(QTextFormat::BackgroundBrush);
            // The look of a span without a link; spans alike share one
            // format, which the layout then resolves and compares once.
            auto spanFormat = [&](const TMarkSpan &sp) {
                const quint64 key = (quint64(sp.IsMark ? 0 : sp.Fmt) << 8) |
                                    quint64((sp.IsMark ? (marksShown ? 1 : 2) : 3) << 4) | quint64(level << 1) |
                                    quint64(background ? 1 : 0);
                const auto known = p.SpanFormats.constFind(key);
                if (known != p.SpanFormats.constEnd())
                    return known.value();
                QTextCharFormat f;
                if (sp.IsMark && marksShown) {
                    f = paraFmt;
                    f.setForeground(grey);
                } else if (sp.IsMark) {
                    f = p.Hidden;
                    if (background)
                        f.setBackground(base.background());
                } else {
                    QFont font;
                    bool hasFont = false;
                    const bool it = sp.Fmt & fmtItalic, bo = sp.Fmt & fmtBold;
                    if (level >= 1 && level <= 3) {
                        font = it ? p.HeadingItalic[level - 1] : p.Heading[level - 1];
                        hasFont = true;
                    } else if (it || bo) {
                        font = it && bo ? p.BoldItalic : it ? p.Italic : p.Bold;
                        hasFont = true;
                    }
                    const int pct = TextPercent(sp.Fmt);
                    if (pct != 100) {
                        if (!hasFont)
                            font = p.Base;
                        const double pt = font.pointSizeF() > 0 ? font.pointSizeF() : p.BaseSize();
                        font.setPointSizeF(qMax(1.0, pt * pct / 100.0));
                        hasFont = true;
                    }
                    f = hasFont ? p.WithFont(paraFmt, font) : paraFmt;
                    if (sp.Fmt & fmtUnderline)
                        f.setFontUnderline(true);
                    const int colour = ColourOf(sp.Fmt);
                    if (colour >= 1 && colour <= 5)
                        f.setForeground(RgbColour(TextColourRgb[colour]));
                    const int hl = HighlightOf(sp.Fmt);
                    if (hl >= 1 && hl <= 5)
                        f.setBackground(RgbColour(HighlightRgb[hl]));
                }
                p.SpanFormats.insert(key, f);
                return f;
            };
            if (!marked) {
                plain(0, visLen);
            } else {
                ranges.reserve(spans.size() + 2);
                for (const TMarkSpan &sp : spans) {
                    if (!sp.IsMark && sp.Fmt == 0 && sp.Link.isEmpty()) {
                        plain(sp.Start, sp.Length);
                        continue;
                    }
                    if (sp.IsMark || sp.Link.isEmpty()) {
                        Range(ranges, sp.Start, sp.Length, spanFormat(sp));
                        continue;
                    }
                    QTextCharFormat f = spanFormat(sp);
                    f.setAnchor(true);
                    f.setAnchorHref(sp.Link);
                    f.setFontUnderline(true);
                    f.setForeground(RgbColour(LinkRgb));
                    const int hl = HighlightOf(sp.Fmt);
                    if (hl >= 1 && hl <= 5)
                        f.setBackground(RgbColour(HighlightRgb[hl]));
                    look.Links.append({sp.Start, sp.Length, sp.Link});
                    Range(ranges, sp.Start, sp.Length, f);
                }
            }
            if (p.Spell) {
                const int wait = options.SpellingWait >= 0 ? options.SpellingWait - info.Start : -1;
                for (const auto &w : MisspeltInParagraph(para, marked ? &spans : nullptr, wait))
                    Range(ranges, w.first, w.second, misspelt);
            }
        }

        // The find hit, cut to this paragraph.
        if (options.FoundLength > 0) {
            const int a = qMax(options.FoundStart, info.Start);
            const int b = qMin(options.FoundStart + options.FoundLength, info.Start + qMax(0, visLen));
            if (b > a) {
                QTextCharFormat hf;
                hf.setBackground(RgbColour(FoundBackRgb));
                hf.setForeground(QColor(255, 255, 255));
                Range(ranges, a - info.Start, b - a, hf);
            }
        }

        if (!SameBlockFormat(cur.blockFormat(), bf)) {
            QTextCursor c(cur);
            c.setBlockFormat(bf);
        }
        // A block that already has these formats needs no new layout (the
        // timed restyle mostly finds what the typing restyle made). Setting
        // them marks the block for the document's next layout: the one at
        // the end of the batch, or the one of the edit being told of.
        if (cur.layout()->formats() != ranges)
            cur.layout()->setFormats(ranges);
        // Only pictures and links need their block's look later.
        if (!look.Picture.isNull() || !look.Links.isEmpty())
            cur.setUserData(new TBlockLook(std::move(look)));
        else if (cur.userData())
            cur.setUserData(nullptr);
    }

    // The document layout lets no block have room above the first line, so
    // a picture on the first line takes it from the page's own margin.
    if (styledFirstBlock) {
        QTextFrame *root = doc->rootFrame();
        QTextFrameFormat ff = root->frameFormat();
        const double want = doc->documentMargin() + firstBlockRoom;
        if (ff.topMargin() != want) {
            ff.setTopMargin(want);
            root->setFrameFormat(ff);
        }
    }
    batch.reset();

    if (scrollTop >= 0) {
        const double now = GetScrollTop(handle);
        if (now >= 0 && qAbs(now - scrollTop) >= 0.5)
            SetScrollTop(handle, scrollTop);
    }
    if (picturesStyled)
        view->viewport()->update();
}

} // namespace

void StyleParagraphs(QWidget *handle, const QString &text, const TParaInfos &layout, int first, int last,
                     const TDisplayOptions &options, const QFont *baseFont)
{
    if (TTextView *view = TextViewOf(handle))
        StylePass(view, WholeText{text}, layout, first, last, options, baseFont);
}

void StyleParagraphs(QWidget *handle, const TParaInfos &layout, int first, int last, const TDisplayOptions &options,
                     const QFont *baseFont)
{
    if (TTextView *view = TextViewOf(handle))
        StylePass(view, CopiedText{view->Mirror()}, layout, first, last, options, baseFont);
}
