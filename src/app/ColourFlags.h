// The six colour flags of chapters and scenes: their fixed colours, the
// tint of a flagged Overview row, the captions of the Colour Flag menu with
// a book's own names, what that menu shows for a selection, and the window
// in which the writer names the flags for one book.
#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class TNvNode;
class TNvProject;

// The colour of flag 1 to 6; an invalid colour for any other number.
QColor FlagColour(int flag);
// Seven parts of the base to three of the flag's colour; the base itself
// for a number outside 1 to 6.
QColor FlagTint(int flag, const QColor &base);
// Only chapters and scenes carry a flag.
bool CanHaveFlag(const TNvNode *node);
// The Overview draws the book's structure in bold: the Story, chapters,
// parts and the three top folders.
bool BoldCaption(const TNvNode *node);
// The menu caption of a flag: its colour name, or the colour name, " - "
// and the book's own name; ampersands doubled so that the menu shows them.
QString FlagCaption(const TNvProject &book, int flag);

// The flags of the chapters and scenes among the selected items.
struct TFlagMenuState {
    bool Any = false;        // at least one chapter or scene
    bool AnyFlagged = false; // one of them has a flag
    int Common = 0;          // the flag they all share, 0 when they differ
};
TFlagMenuState FlagMenuState(const QList<TNvNode *> &selected);

// Edit Flag Names: one box per flag, holding the book's name for it.
class TFlagNamesForm : public QDialog
{
    Q_OBJECT

public:
    TFlagNamesForm(const TNvProject &book, QWidget *over);

    std::array<QLineEdit *, 7> Edits{}; // 1 to 6
    std::array<QLabel *, 7> Names{};
    QPushButton *CancelButton = nullptr;
    QPushButton *OKButton = nullptr;

    // Each box's text goes to the book.
    void Store(TNvProject &book) const;
};
