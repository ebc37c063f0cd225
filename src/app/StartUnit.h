// The start window: the small modeless window that a window without a book
// shows, offering a new book, opening a book, the two imports, or closing.
// It only records the choice; the main window polls Choice and Done, hides
// the window and runs the command.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;

class TStartForm : public QDialog
{
    Q_OBJECT

public:
    explicit TStartForm(QWidget *owner);

    // The tag of the button chosen: 1 New Book, 2 Open Book, 3 Import Word
    // Document, 4 Import Scrivener 3 Project, 0 Close.
    int Choice = 0;
    // A choice was made and not yet handled; the main window clears it.
    bool Done = false;

    // The handler of all five buttons.
    void ButtonClick(int tag);

    // Null when no picture was given.
    QLabel *PictureImage = nullptr;
    QLabel *TitleLabel = nullptr;
    QLabel *TextLabel = nullptr;
    QPushButton *NewButton = nullptr;
    QPushButton *OpenButton = nullptr;
    QPushButton *ImportWordButton = nullptr;
    QPushButton *ImportScrivButton = nullptr;
    QPushButton *CloseButton = nullptr;

protected:
    // Closing the window is choosing Close; the window stays.
    void closeEvent(QCloseEvent *event) override;
    // Escape presses Close.
    void reject() override;

private:
    friend TStartForm *CreateStartWindow(QWidget *, const QString &, const QPixmap &);
    QPushButton *AddStartButton(const QString &caption, int tag);

    // The top of the next control while the window is built.
    int FY = 20;
};

// Builds the start window, not shown. MissingBook is the path of the last
// book when it was not found, else empty; a null Picture shows none.
TStartForm *CreateStartWindow(QWidget *owner, const QString &missingBook, const QPixmap &picture);

// The book's name in the missing-book text: the last element of the path,
// without trailing delimiters and without its extension.
QString MissingBookName(const QString &missingBook);
// The explanatory text of the window.
QString StartText(const QString &missingBook);
