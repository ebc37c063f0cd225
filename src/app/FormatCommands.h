// The formatting commands of the book editors: italic, bold and underline,
// the text colours and highlights, the paragraph marks (alignment, first-line
// indent, headings) and block indents. Each reads the chosen editor's markup
// and selection, lets a markup routine compute the new markup and selection,
// and puts the result in as one undoable step with the view kept still.
//
// TEditorContext is what these commands and the Edit menu's clipboard
// commands need of the main window: its book editors, the one that last had
// the focus, the book's write state and the combined view.
#pragma once

#include "nvMarkup.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class TStoryKeeper;
class TZadadazeruMemo;

struct TEditorContext {
    TZadadazeruMemo *Scene = nullptr;
    TZadadazeruMemo *Notes = nullptr;
    std::function<bool(const QObject *)> IsPlanning;
    // The book editor that last had the focus; nil for none.
    std::function<TZadadazeruMemo *()> LastEditor;
    std::function<bool()> WriteBlocked;
    // The Scene editor shows several items as one text.
    std::function<bool()> CombinedShown;
    std::function<QString()> SceneBreak;
    TStoryKeeper *Keeper = nullptr;
    // A short outcome for the status bar.
    std::function<void(const QString &)> Say;
    // After an applied formatting or paragraph edit (the Scene editor's
    // first-line indent follows the zoom).
    std::function<void()> AfterFormatEdit;
    // The icon bar's pressed states are refreshed at once.
    std::function<void()> FormatStateChanged;

    bool IsBookEditor(const QObject *obj) const;
    // The focused control when it is a book editor (scene, planning, notes).
    TZadadazeruMemo *FocusedBookEditor() const;
};

class TFormatCommands
{
public:
    explicit TFormatCommands(const TEditorContext &context) : Ctx(context) {}

    // Set while a command of the icon bar runs: the commands then fall back
    // to the editor that last had the focus.
    bool BarCommand = false;

    // Kind 0 toggles the format bits Value, 1 sets text colour Value, 2
    // highlight Value (0 removes either).
    void FormatSelection(int kind, int value);
    void ToggleSelection(quint32 bits) { FormatSelection(0, int(bits)); }
    void MarkParagraphs(TParaMark mark, bool toggle, bool firstLineOnly, bool headingStyle, bool alignedOnly);
    // +1 indents, -1 outdents the touched paragraphs by one TAB.
    void IndentSelection(int delta);

    // The format the icon bar shows pressed: that of the focused writable
    // book editor, 0 otherwise.
    quint32 FormatStateBits() const;

    // The editor a command acts on, or nil. AlwaysFallBack: the last
    // focused editor serves whenever the focus is in none (the indents).
    TZadadazeruMemo *ChooseEditor(bool alwaysFallBack) const;

private:
    // False when the editor refused it (unchanged, read-only, disabled).
    bool ApplyEdit(TZadadazeruMemo *editor, const QString &markup, int selStart, int selLength, bool afterFormat);

    TEditorContext Ctx;

    // The format of the last selection asked about: a long selection costs
    // a pass over its markup, and the icon bar asks several times a second.
    struct TSelectionFormat {
        const TZadadazeruMemo *Editor = nullptr;
        quint64 Serial = 0;
        int Start = -1, End = -1;
        quint32 Bits = 0;
    };
    mutable TSelectionFormat FLastSelection;
};
