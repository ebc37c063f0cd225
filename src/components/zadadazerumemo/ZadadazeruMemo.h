// The one editor control of the program. Its text is markup exactly as
// stored; the control shows it formatted in place (marks hidden, greyed, or
// revealed in the caret's paragraph), keeps typed mark characters literal,
// applies a format chosen with nothing selected to what is typed next, lets
// Backspace and Delete pass over hidden marks, and makes pastes and the
// formatting commands' results single undo steps that replace only the
// changed middle of the text.
//
// Positions: SelStart, SelLength and every "character" position count code
// points; the text view underneath counts UTF-16 units. The conversion is
// made here, at the control's edge.
#pragma once

#include "MacDisplay.h"

#include <QTimer>

#include <functional>

class QMimeData;

class TZadadazeruMemo : public TTextView
{
    Q_OBJECT

public:
    explicit TZadadazeruMemo(QWidget *parent = nullptr);
    ~TZadadazeruMemo() override;

    // ---- Properties (each setter restyles when the value changes) ----
    int FirstLineIndent() const { return FFirstLineIndent; }
    void SetFirstLineIndent(int value);
    bool ShowMarks() const { return FShowMarks; }
    void SetShowMarks(bool value);
    bool Formatted() const { return FFormatted; }
    void SetFormatted(bool value);
    bool FitDividers() const { return FFitDividers; }
    void SetFitDividers(bool value);
    int LineSpacing() const { return FLineSpacing; }
    void SetLineSpacing(int value);
    int BlockIndent() const { return FBlockIndent; }
    void SetBlockIndent(int value);
    bool RevealAtCursor() const { return FRevealAtCursor; }
    void SetRevealAtCursor(bool value);

    // The whole text; assigning it cancels the typing format, drops a find
    // hit and restyles everything.
    void SetText(const QString &value);
    int SelStart() const;
    int SelLength() const;
    void SetSelStart(int value);
    void SetSelLength(int value);

    bool Active() const;
    void SetHeadingScales(const THeadingScales &scales);
    const THeadingScales &HeadingScales() const { return FHeadingScales; }
    void SetComparisonHighlights(const TBooleanDynArray &flags);
    void SetNotesPreviewRoles(const TNotesPreviewRoles &roles);
    void SetPictureFiles(const TPictureFiles &files);
    const TPictureFiles &PictureFiles() const { return FPictureFiles; }
    void BeginUpdateStyle();
    void EndUpdateStyle();
    void Restyle();
    void DoRestyle(bool full, int fromPos, int toPos);
    void StyleRange16(int start16, int len16);
    int ParagraphAt(int pos16) const;
    int CaretParagraph() const;
    TDisplayOptions Options(int caretPara);
    double DividerKern() const;
    void MeasureHang();

    // ---- Editing behaviour ----
    void ToggleTypingFormat(quint32 bits);
    quint32 CurrentFormatBits() const;
    void CancelTypingFormat();
    void PasteAsWords(const QString &text, bool isMarkup);
    // Cut: the selection goes to the clipboard and out of the text as
    // Delete takes it, marks kept whole.
    void CutSelection();
    void ReplaceText(const QString &newText, bool undoable);
    bool ApplyFormatEdit(const QString &newMarkup, int selStart, int selLen, bool focus);
    void SelectAfterEdit(int start, int len);
    void ShowFound(int start, int len);
    bool FoundAtCaret() const;
    void ClearFound(bool select);
    bool FoundShown() const { return FFoundLength > 0; }
    // The found range in code points and in the text view's UTF-16 units;
    // a length of 0 means none is shown.
    int FoundStart() const { return FFoundStart; }
    int FoundLength() const { return FFoundLength; }
    int FoundStart16() const { return FFoundStart16; }
    int FoundLength16() const { return FFoundLength16; }

    // Called for every key before the control's own handling; True keeps
    // the key from the control (the window's own key commands).
    std::function<bool(QKeyEvent *)> OnKeyDown;

    // For the window's state and for tests.
    const TParaInfos &LastLayout() const { return FLastLayout; }
    int LastCaretParagraph() const { return FLastCaretParagraph; }
    bool StyleTimerArmed() const { return FStyleTimer.isActive(); }
    bool CaretTimerRunning() const { return FCaretTimer.isActive(); }
    bool TypingPending() const { return FTypingPending; }
    // Paragraph passes run so far and the last range styled.
    int StylePasses() const { return FStylePasses; }
    int LastStyledFirst() const { return FLastStyledFirst; }
    int LastStyledLast() const { return FLastStyledLast; }

signals:
    // Once per handled change of the text.
    void Changed();

protected:
    void DidChangeText() override;
    void SpellingChanged() override { Restyle(); }
    void EditRecorded() override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void Change();
    void ProtectTyped();
    void ApplyPendingTyping();
    void StyleTypingParagraph();
    void StyleSome(int first, int last);
    void CaptureFont();
    void CaretTick();
    void StyleTick();
    void ArmStyleTimer();
    void RunStyle(const TParaInfos &layout, int first, int last, const TDisplayOptions &o);
    int Caret16() const;
    // The layout passes of DoRestyle: the whole text, or only what changed
    // since the last pass (the rest is known to be the same).
    void LayOutAll(bool compare, int fromPos, int toPos, int &head, int &tail);
    bool LayOutChanged(int fromPos, int toPos, int &head, int &tail);
    bool AfterBreakBefore(int para) const;
    bool TextHasDivider() const;
    bool SameTextAsMarked(TTextMark mark) const;
    // ReplaceText for a new text that differs from the text only in the Len
    // units at Pos, which become Text; True when the text is then that.
    bool ReplaceSpan(int pos, int len, const QString &text, bool undoable);
    bool ReplaceMiddle(int head, int removeLen, const QString &middle, bool undoable,
                       const std::function<QString()> &newText);
    bool ProtectedKey(bool backspace);
    enum TTakeOut { toPlain, toTaken, toRefused };
    TTakeOut TakeOutSelection();
    bool TakeOutBeforeReplacing(TTakeOut &takeOut);
    bool PasteSpan(int start16, int len16, const QString &text, TTakeOut takeOut);
    // Edits made while one lives join the undo step before them.
    struct TJoinedEdits {
        TZadadazeruMemo *Memo;
        TJoinedEdits(TZadadazeruMemo *memo, bool on) : Memo(memo) { memo->JoinEdits(on); }
        ~TJoinedEdits() { Memo->JoinEdits(false); }
    };
    bool SelectionCutsMarks() const;
    void inputMethodEvent(QInputMethodEvent *e) override;
    bool ParagraphBreakKey();
    void SelectAfterEdit16(int start16, int len16);

    int FFirstLineIndent = 28;
    bool FShowMarks = false;
    bool FFormatted = true;
    bool FFitDividers = true;
    int FLineSpacing = 100;
    int FBlockIndent = 36;
    bool FRevealAtCursor = false;

    THeadingScales FHeadingScales = DefaultHeadingScales;
    TNotesPreviewRoles FPreviewRoles;
    TBooleanDynArray FComparisonHighlights;
    TPictureFiles FPictureFiles;
    QTimer FStyleTimer;
    QTimer FCaretTimer;
    TParaInfos FLastLayout;
    QStringList FLastParagraphTexts;
    // Paragraphs of the last layout that hold a divider or are headings.
    int FDividerParas = 0, FHeadingParas = 0;
    bool FRestyleAll = false;
    int FLastWidth = -1;
    int FLastCaretParagraph = -1;
    QFont FBaseFont;
    bool FHasBaseFont = false;
    int FStyleUpdateCount = 0;
    bool FRestylePending = false;
    int FFoundStart = 0, FFoundLength = 0;
    int FFoundStart16 = 0, FFoundLength16 = 0;
    double FHangWidths[3] = {0, 0, 0};
    bool FHangMeasured = false;
    bool FTypingPending = false;
    bool FApplyingTyping = false;
    quint32 FTypingFormat = 0;
    // The text when the typing format was chosen is the text mark
    // tmTyping; the text at the last change is tmChange.
    int FTypingCaret = 0;
    int FTypingCaret16 = 0;
    int FPasteDepth = 0;
    bool FTypingStyled = false;

    int FStylePasses = 0;
    int FLastStyledFirst = -1, FLastStyledLast = -1;
};

// Units of S from U+DC00 to U+DFFF: a UTF-16 length less this is a length
// in characters.
int SurrogatesIn(QStringView s);
