// The editor control: properties, restyling (the caret's paragraph at once,
// the rest 400 ms after the last change by comparing heads and tails), the
// caret's revealed marks, and the editing behaviour on top of the text view.
#include "ZadadazeruMemo.h"

#include "MacWriting.h"
#include "Numbers.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>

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
    // The assignment is a change like any other for the windows.
    Change();
    --FPasteDepth;
    FLastText = Text();
    Restyle();
}

int TZadadazeruMemo::SelStart() const
{
    const QTextCursor c = textCursor();
    return Utf16ToChar(Text(), c.selectionStart() + 1);
}

int TZadadazeruMemo::SelLength() const
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return 0;
    const QStringView t(Text());
    return c.selectionEnd() - c.selectionStart() - SurrogatesIn(t.mid(c.selectionStart(), c.selectionEnd() - c.selectionStart()));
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

void TZadadazeruMemo::RunStyle(const QString &text, const TParaInfos &layout, int first, int last,
                               const TDisplayOptions &o)
{
    ++FStylePasses;
    FLastStyledFirst = first;
    FLastStyledLast = last;
    StyleParagraphs(this, text, layout, first, last, o, FHasBaseFont ? &FBaseFont : nullptr);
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
    const QString &text = Text();
    const TParaInfos layout = ParagraphLayout(text);
    QStringList texts;
    texts.reserve(layout.size());
    for (const TParaInfo &p : layout)
        texts.append(text.mid(p.Start, p.Length));

    int head = 0, tail = 0;
    if (!(full || FRestyleAll || FLastParagraphTexts.isEmpty())) {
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
    FRestyleAll = false;
    FLastLayout = layout;
    FLastParagraphTexts = texts;
    FLastCaretParagraph = CaretParagraph();

    TDisplayOptions o = Options(FLastCaretParagraph);
    if (text.contains(DividerLine()))
        o.DividerKern = DividerKern();
    const int last = int(layout.size()) - tail - 1;
    if (head <= last)
        RunStyle(text, layout, head, last, o);
    if (FLastCaretParagraph >= 0 && (FLastCaretParagraph < head || FLastCaretParagraph > last))
        RunStyle(text, layout, FLastCaretParagraph, FLastCaretParagraph, o);
}

void TZadadazeruMemo::StyleSome(int first, int last)
{
    const QString &text = Text();
    TDisplayOptions o = Options(FLastCaretParagraph);
    if (text.contains(DividerLine()))
        o.DividerKern = DividerKern();
    RunStyle(text, FLastLayout, first, last, o);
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
    if (lastPara.Start + lastPara.Length != Text().size()) {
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
    const QString &text = Text();
    const int caret = Caret16();
    if (caret < 0 || caret > text.size())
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
        info.Length = lastBlock ? int(text.size()) - start : b.length();
        info.Kind = FLastLayout[idx].Kind;
        const QStringView para = QStringView(text).mid(start, b.length() - 1);
        if (HeadingLevel(para) > 0)
            info.Kind = HeadingKind(para);
        else if (ParaHeadingLevel(info.Kind) > 0)
            info.Kind = plNormal;
        const int caretPara = (FRevealAtCursor && hasFocus()) ? 0 : -1;
        const TDisplayOptions o = Options(caretPara);
        RunStyle(text, TParaInfos{info}, 0, 0, o);
        return;
    }
    for (const TParaInfo &p : FLastLayout)
        if (ParaHeadingLevel(p.Kind) > 0) {
            DoRestyle(false, -1, -1);
            return;
        }
}

void TZadadazeruMemo::CaretTick()
{
    if (!Active() || FShowMarks || !FRevealAtCursor || FStyleTimer.isActive())
        return;
    const int p = CaretParagraph();
    if (p == FLastCaretParagraph)
        return;
    if (!FLastLayout.isEmpty() && FLastLayout.last().Start + FLastLayout.last().Length == Text().size()) {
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
    if (FPasteDepth == 0 && !undoing && !FTypingPending)
        ProtectTyped();
    FLastText = Text();
    if (undoing) {
        CancelTypingFormat();
        FRestyleAll = true;
    } else {
        ApplyPendingTyping();
    }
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
    // The typing restyle of a keystroke that kept the paragraph count is
    // made while the document still has to lay the edit out.
    FTypingStyled = false;
    if (!Active() || FApplyingTyping || FPasteDepth > 0 || FTypingPending || FLastLayout.isEmpty() ||
        document()->blockCount() != FLastLayout.size())
        return;
    StyleTypingParagraph();
    FTypingStyled = true;
}

void TZadadazeruMemo::ProtectTyped()
{
    if (isReadOnly() || !FFormatted)
        return;
    const QString old = FLastText;
    const QString now = Text();
    const int head = CommonHead(old, now);
    const int limit = int(qMin(old.size(), now.size())) - head;
    const int tail = CommonTail(old, now, limit);
    if (now.size() - head - tail != 1)
        return;
    const QChar typed = now[head];
    if (!IsMarkupChar(typed))
        return;
    int ps = head, pe = head;
    while (ps > 0 && now[ps - 1] != u'\n')
        --ps;
    while (pe < now.size() && now[pe] != u'\n')
        ++pe;
    if (typed == u'*' && IsStarOnlyLine(QStringView(now).mid(ps, pe - ps)))
        return;
    QString escaped = now;
    escaped.insert(head, u'\\');
    ++FPasteDepth;
    try {
        ReplaceText(escaped, true);
    } catch (...) {
        --FPasteDepth;
        throw;
    }
    --FPasteDepth;
    if (Text() == escaped)
        SelectAfterEdit(head + 2 - SurrogatesIn(QStringView(escaped).left(head + 2)), 0);
}

void TZadadazeruMemo::ToggleTypingFormat(quint32 bits)
{
    if (isReadOnly() || !isEnabled() || !Active() || FShowMarks || FRevealAtCursor || textCursor().hasSelection())
        return;
    BreakTextUndoCoalescing(this);
    FTypingFormat = CurrentFormatBits() ^ bits;
    FTypingText = Text();
    FTypingCaret = SelStart();
    FTypingPending = true;
}

quint32 TZadadazeruMemo::CurrentFormatBits() const
{
    const bool sel = textCursor().hasSelection();
    if (FTypingPending && !sel && !isReadOnly() && SelStart() == FTypingCaret && Text() == FTypingText)
        return FTypingFormat;
    if (sel) {
        bool centred = false, linked = false;
        return SelectionStyle(Text(), SelStart(), SelLength(), centred, linked);
    }
    return CaretInlineStyle(Text(), SelStart());
}

void TZadadazeruMemo::CancelTypingFormat()
{
    FTypingPending = false;
    FTypingText.clear();
}

void TZadadazeruMemo::ApplyPendingTyping()
{
    if (!FTypingPending)
        return;
    if (isReadOnly() || !Active() || FShowMarks || FRevealAtCursor) {
        CancelTypingFormat();
        return;
    }
    const QString old = FTypingText;
    const QString cur = Text();
    if (old == cur)
        return;
    const int p = CharToUtf16(old, FTypingCaret) - 1;
    const int added = int(cur.size() - old.size());
    if (added < 1 || p < 0 || QStringView(old).left(p) != QStringView(cur).left(p) ||
        QStringView(old).mid(p) != QStringView(cur).mid(p + added)) {
        CancelTypingFormat();
        return;
    }
    const QString ins = cur.mid(p, added);
    QString newMarkup;
    int newCaret = 0;
    if (!InsertStyledText(FTypingText, FTypingCaret, ins, FTypingFormat, newMarkup, newCaret)) {
        CancelTypingFormat();
        return;
    }
    FApplyingTyping = true;
    try {
        if (Text() != newMarkup)
            ReplaceText(newMarkup, true);
    } catch (...) {
        FApplyingTyping = false;
        throw;
    }
    FApplyingTyping = false;
    if (Text() != newMarkup) {
        CancelTypingFormat();
        return;
    }
    SelectAfterEdit(newCaret, 0);
    FTypingCaret = newCaret;
    FTypingText = newMarkup;
}

void TZadadazeruMemo::PasteAsWords(const QString &text, bool isMarkup)
{
    if (isReadOnly() || !isEnabled())
        return;
    QString s = LfText(text);
    if (FFormatted && !isMarkup)
        s = EscapeTypedMarkup(s);
    else if (!FFormatted && isMarkup)
        s = PlainTextOf(s, 0, int(s.size()) - SurrogatesIn(s));
    const QTextCursor c = textCursor();
    const int s16 = c.selectionStart(), e16 = c.selectionEnd();
    const int newCaret = SelStart() + int(s.size()) - SurrogatesIn(s);
    ++FPasteDepth;
    try {
        if (Active())
            BreakTextUndoCoalescing(this);
        const QString &cur = Text();
        ReplaceText(cur.left(s16) + s + cur.mid(e16), true);
        if (Active())
            BreakTextUndoCoalescing(this);
    } catch (...) {
        --FPasteDepth;
        throw;
    }
    --FPasteDepth;
    SelectAfterEdit(newCaret, 0);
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
    ClearFound(false);
    const int removeLen = int(old.size()) - head - tail;
    const bool ok = ReplaceRange16(this, head, removeLen, newText.mid(head, newText.size() - head - tail), undoable);
    if (ok && Text() == newText) {
        if (!undoable)
            Change();
        DoRestyle(false, head, int(newText.size()) - tail);
    } else if (!undoable) {
        SetText(newText);
    }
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
        QString newText;
        int newCaret = 0;
        const QString cur = Text();
        if (ProtectedDelete(cur, SelStart(), SelLength(), key == Qt::Key_Backspace, newText, newCaret)) {
            if (newText != cur) {
                ReplaceText(newText, true);
                if (Text() == newText)
                    SelectAfterEdit(newCaret, 0);
            }
            e->accept();
            return;
        }
    }
    TTextView::keyPressEvent(e);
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
    if (Active() && ((FFitDividers && Text().contains(DividerLine())) || !FPictureFiles.isEmpty())) {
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
