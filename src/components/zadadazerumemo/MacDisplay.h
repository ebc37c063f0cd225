// The editor's display on Qt's text system: the text view that the editor
// control is built on (its own undo manager of range replacements, the text
// kept equal to the document, pictures painted above their lines, clickable
// hidden links, the writing-aid switches), the small services on that view
// (scroll position, selection, undoable replacement, undo state, moving a
// floating window clear of found text), and the styling pass that turns the
// markup of a range of paragraphs into layout-only formats and block formats.
//
// The document's text always equals the markup, character for character:
// marks are hidden or greyed by formats of each block's layout, never
// removed. Qt's own undo is off; the view records edits itself.
//
// Ranges here are 0-based UTF-16 offsets and lengths, as the document
// counts them.
#pragma once

#include "TextMirror.h"
#include "nvMarkup.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextEdit>

#include <functional>
#include <memory>

class QUndoStack;
class TLayoutDevice;

// ---- Styling options --------------------------------------------------------

enum TNotesPreviewRole : qint32 {
    nprNone,
    nprTitle,
    nprSubtitle,
    nprChapter,
    nprScene,
    nprChapterBody,
    nprSceneBody,
    nprRule
};
using TNotesPreviewRoles = QList<TNotesPreviewRole>;
using TBooleanDynArray = QList<bool>;
using TPictureFiles = QStringList;

struct TDisplayOptions {
    TNotesPreviewRoles Roles;
    TBooleanDynArray Comparison;
    THeadingScales HeadingScales = DefaultHeadingScales;
    double FirstLineIndent = 28;
    double DividerKern = 0;
    bool ShowMarks = false;
    int CaretParagraph = -1;
    double LineSpacing = 1.0;
    double BlockIndent = 36;
    int FoundStart = 0;
    int FoundLength = 0;
    double HangWidths[3] = {0, 0, 0};
    TPictureFiles PictureFiles;
    // UTF-16 offset of the caret while a keystroke is styled: the word
    // there is still being typed, and its spelling waits for the timed
    // restyle, as a text system checks in the background. -1 for none.
    int SpellingWait = -1;
};

// ---- Colours ----------------------------------------------------------------

inline constexpr quint32 LinkRgb = 0x1755A8;
inline constexpr quint32 ComparisonRgb = 0xFFF29C;
inline constexpr quint32 FoundBackRgb = 0x1F55B0;
inline constexpr quint32 PreviewTitleRgb = 0x263D60;
inline constexpr quint32 PreviewSubtitleRgb = 0x555D68;
inline constexpr quint32 PreviewRuleRgb = 0xC2CBD9;
// Calibrated white 0.6: shown marks, dividers, picture-line text.
inline constexpr quint32 MarkGreyRgb = 0x999999;

QColor RgbColour(quint32 value);

// ---- Pictures ---------------------------------------------------------------

struct TPictureSpot {
    QImage Image;
    double X = 0, Y = 0, W = 0, H = 0; // document coordinates
    int Start = 0, Length = 0;         // the picture line without its LF
};
using TPictureSpots = QList<TPictureSpot>;

// What the styling pass leaves on a block for painting and clicks.
class TBlockLook : public QTextBlockUserData
{
public:
    QImage Picture;
    double PictureHeight = 0;
    double LineAscent = 12;
    struct Link {
        int Start, Length;
        QString Url;
    };
    QList<Link> Links;
};

// ---- The text view ----------------------------------------------------------

class TTextView : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(bool continuousSpellCheckingEnabled READ ContinuousSpellChecking WRITE SetContinuousSpellChecking)
    Q_PROPERTY(bool grammarCheckingEnabled READ GrammarChecking WRITE SetGrammarChecking)
    Q_PROPERTY(bool automaticSpellingCorrectionEnabled READ AutoCorrection WRITE SetAutoCorrection)
    Q_PROPERTY(bool automaticQuoteSubstitutionEnabled READ SmartQuotes WRITE SetSmartQuotes)
    Q_PROPERTY(bool automaticDashSubstitutionEnabled READ SmartDashes WRITE SetSmartDashes)

public:
    explicit TTextView(QWidget *parent = nullptr);
    ~TTextView() override;

    // The document's text with LF between paragraphs, kept up to date with
    // every edit without reading the whole document again. The whole string
    // is made on the first call after an edit; Mirror answers for parts of
    // it at the cost of the part.
    const QString &Text() const { return FMirror.Text(); }
    int TextLength() const { return FMirror.Size(); }
    const TTextMirror &Mirror() const { return FMirror; }
    QUndoStack *UndoManager() const { return FUndo; }

    // The text as it is now, remembered to be compared later, at the cost
    // of the edits made since (ChangesSince); every edit counts, the user's
    // and the view's own, until the mark is set again or dropped. tmTaken
    // belongs to the window that shows the view: the text as it last took
    // it.
    enum TTextMark { tmChange, tmTyping, tmStyled, tmTaken, tmMarkCount };
    void SetTextMark(TTextMark mark);
    void DropTextMark(TTextMark mark) { FMarked[mark] = false; }
    bool TextMarked(TTextMark mark) const { return FMarked[mark]; }
    const TTextChanges &ChangesSince(TTextMark mark) const { return FChanges[mark]; }
    // Counts the edits of the text, for callers that must know that only
    // their own edit happened.
    quint64 EditSerial() const { return FEditSerial; }

    // Replace a range; an undoable replacement is refused by a read-only
    // view, becomes one undo step and sends the change notification.
    // BeforeLayout, when given, runs as soon as the view's text holds the
    // replacement, before the document lays it out: formats set then cost no
    // second layout pass over the rest of the document.
    bool ReplaceRange(int start, int len, const QString &text, bool undoable,
                      const std::function<void()> &beforeLayout = {});
    // Make the whole text Value without an undo step or a change
    // notification; the undo history is cleared, since its ranges belong to
    // the old text.
    void AssignText(const QString &value);
    void BreakUndoCoalescing() { FBreakCoalescing = true; }
    // While on, every edit recorded (typed or replaced) joins the undo step
    // before it, so that the writer undoes them as one: a styled insertion
    // with the key that typed it, a selection taken out with what replaced
    // it.
    void JoinEdits(bool on) { FJoinEdits = on; }
    // Typing that goes on at Pos16 joins the last undo step, as typing
    // joins the step of the key before it.
    void ContinueTypingAt(int pos16);
    bool UndoRedoInProgress() const { return FUndoing; }
    // True while the change notification of an undoable ReplaceRange is
    // being sent: that change was asked for, not typed.
    bool ReplacementInProgress() const { return FReplacing > 0; }

    // Styling changes formats only; edits made meanwhile are not edits.
    void BeginStyling() { ++FStyling; }
    void EndStyling() { --FStyling; }
    bool Styling() const { return FStyling > 0; }
    // True while the document is telling of an edit: whatever is changed
    // now is laid out with that edit, when the notice is over.
    bool InDocumentNotice() const { return FInNotice > 0; }

    bool ContinuousSpellChecking() const { return FSpell; }
    void SetContinuousSpellChecking(bool on);
    bool GrammarChecking() const { return FGrammar; }
    void SetGrammarChecking(bool on) { FGrammar = on; }
    bool AutoCorrection() const { return FAutoCorrect; }
    void SetAutoCorrection(bool on) { FAutoCorrect = on; }
    bool SmartQuotes() const { return FSmartQuotes; }
    void SetSmartQuotes(bool on) { FSmartQuotes = on; }
    bool SmartDashes() const { return FSmartDashes; }
    void SetSmartDashes(bool on) { FSmartDashes = on; }

    // Room for text on a line: the document width less its margins.
    double AvailableWidth() const;
    // Pictures drawn on the last paint, in viewport coordinates, for tests.
    TPictureSpots PictureSpotsIn(const QRectF &docRect) const;
    bool PicturesVisible() const;
    // Set by the styling pass once it has put a picture on a line.
    void NotePictures() { FHasPictures = true; }

    // Called on a click on a link; by default web and mail links open.
    std::function<void(const QString &)> OnLinkClicked;

public slots:
    void changeSpelling(const QString &word);
    void ignoreSpelling(const QString &word);

signals:
    void textDidChange();

protected:
    // The change notification: after every user edit (once the event that
    // made it is handled), every undoable replacement, undo and redo.
    virtual void DidChangeText() { emit textDidChange(); }
    // A user edit was just recorded, before the document lays it out: a
    // format set now costs no second layout pass.
    virtual void EditRecorded() {}
    // The spelling switch changed: the styled look must be made again.
    virtual void SpellingChanged() {}

    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    friend class TTextEditCommand;
    void OnContentsChange(int pos, int removed, int added);
    QString DocumentText(int pos, int len) const;
    void Record(int pos, const QString &removed, const QString &inserted);
    bool JoinLastStep(int pos, const QString &removed, const QString &inserted);
    void FlushChange();
    void ApplyUndoStep(int pos, int removeLen, const QString &insert, int selStart, int selLen);
    bool SmartTyping(QKeyEvent *e);
    void NoteEdit(int pos, const QString &removed, int added);
    void KeepLayoutDevice();

    TTextMirror FMirror;
    // What the document is laid out for in place of the viewport: the
    // viewport's measures, kept, since the layout asks for them on every
    // line it moves and the viewport finds them by walking up the window.
    std::unique_ptr<TLayoutDevice> FLayoutDevice;
    std::function<void()> FBeforeLayout;
    TTextChanges FChanges[tmMarkCount];
    bool FMarked[tmMarkCount] = {};
    quint64 FEditSerial = 0;
    QUndoStack *FUndo = nullptr;
    int FInternal = 0;
    int FStyling = 0;
    int FInNotice = 0;
    bool FUndoing = false;
    int FReplacing = 0;
    bool FBreakCoalescing = true;
    bool FJoinEdits = false;
    bool FPendingChange = false;
    bool FFlushQueued = false;
    bool FSpell = false, FGrammar = false, FAutoCorrect = false, FSmartQuotes = false, FSmartDashes = false;
    bool FHasPictures = false;
    int FPressSpot = -1;
    QPoint FPressPos;
    QStringList FIgnored;
};

// ---- Text-system services ---------------------------------------------------

TTextView *TextViewOf(QWidget *handle);
bool DisplayAvailable();
QFont CaptureBaseFont(QWidget *handle, bool &ok);
bool SelectRangeInPlace(QWidget *handle, int start, int len);
double GetScrollTop(QWidget *handle);
void SetScrollTop(QWidget *handle, double y);
void RevealRange(QWidget *handle, int start, int len);
bool InKeyWindow(QWidget *handle);
bool ReplaceRange16(QWidget *handle, int start, int len, const QString &text, bool undoable);
void BreakTextUndoCoalescing(QWidget *handle);
bool TextUndoRedoInProgress(QWidget *handle);
void MoveWindowClear(QWidget *textHandle, int start, int len, QWidget *window);
// The placement step of MoveWindowClear on plain rectangles (screen
// coordinates, y growing downward): the new top-left of Frame, or Frame's
// own when it stays.
QPointF ClearPlacement(const QRectF &hit, const QRectF &frame, const QRectF &visible);

// ---- Hidden links and pictures ----------------------------------------------

// Hidden link tags are laid out in this format, which takes no width.
// Without the whole font it holds only the size and spacing that hide, and
// the rest comes from the document's font.
QTextCharFormat HiddenMarkFormat(bool wholeFont = true);
bool InstallLinkLayout(QWidget *handle);
QImage PictureImage(const QString &path);
int PictureCacheSize();
void DrawPictures(TTextView *view, QPainter &painter, const QRectF &viewportRect);
bool RectsMeet(const QRectF &a, const QRectF &b);
// Height a picture is drawn at: scaled to the line width, capped by the
// font size and 1400 points; 0 when it cannot be shown.
double PictureDrawHeight(QSize picture, double avail, double fontSize);

// ---- Styling ----------------------------------------------------------------

void StyleParagraphs(QWidget *handle, const QString &text, const TParaInfos &layout, int first, int last,
                     const TDisplayOptions &options, const QFont *baseFont);
// The same, reading the paragraphs from the view's own copy of its text, so
// that a pass costs what it styles.
void StyleParagraphs(QWidget *handle, const TParaInfos &layout, int first, int last, const TDisplayOptions &options,
                     const QFont *baseFont);
