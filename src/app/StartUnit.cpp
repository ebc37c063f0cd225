/*
 * Builds a small non-modal window offering four ways to begin plus Close, and records which was
 * picked. CreateStartWindow stacks the controls from top to bottom, with FY as the running y
 * position that moves on past what was placed. The buttons, the title bar's close box and Esc all
 * end in ButtonClick, which sets Choice and then Done; none of them hides or destroys the window.
 */
#include "StartUnit.h"

#include "AppResources.h"
#include "DialogStyle.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include <memory>

TStartForm::TStartForm(QWidget *owner)
    : QDialog(owner)
{
}

void TStartForm::ButtonClick(int tag)
{
    Choice = tag;
    Done = true;
}

void TStartForm::closeEvent(QCloseEvent *event)
{
    event->ignore();
    ButtonClick(0);
}

// Esc arrives here. Going through click() means a disabled Close button blocks Esc too, and as
// QDialog::reject is not called the dialog stays visible.
void TStartForm::reject()
{
    if (CloseButton)
        CloseButton->click();
}

// A button takes 32 pixels plus a gap of 8; its tag becomes Choice on a click, with 0 for Close.
QPushButton *TStartForm::AddStartButton(const QString &caption, int tag)
{
    auto *button = new QPushButton(caption, this);
    button->setGeometry(100, FY, 260, 32);
    connect(button, &QPushButton::clicked, this, [this, tag] { ButtonClick(tag); });
    FY += 40;
    return button;
}

// Slashes at the end go first, or the part after the last slash would be empty:
// "/Books/My.Novel.book/" gives "My.Novel.book" and then "My.Novel", since only the last extension
// is cut.
QString MissingBookName(const QString &missingBook)
{
    QString path = missingBook;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot starts a name, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name;
}

QString StartText(const QString &missingBook)
{
    if (missingBook.isEmpty())
        return QStringLiteral(
            "Start a new book, open one you already have, or bring in a Word document or a Scrivener 3 project.");
    return QStringLiteral("Amblet couldn't find your last book, \"") + MissingBookName(missingBook) +
           QStringLiteral("\". It may have been moved, renamed or deleted.\n\nOpen it from where it is now, or start another.");
}

// The window is returned unshown; a non-null owner deletes it as its Qt parent, otherwise the
// caller must.
TStartForm *CreateStartWindow(QWidget *owner, const QString &missingBook, const QPixmap &picture)
{
    auto form = std::make_unique<TStartForm>(owner);
    TStartForm *f = form.get();
    StyleDialog(f);
    f->setWindowTitle(QStringLiteral("Amblet"));
    f->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    f->setModal(false);

    if (!picture.isNull()) {
        f->PictureImage = new QLabel(f);
        f->PictureImage->setGeometry(182, f->FY, 96, 96);
        f->PictureImage->setAlignment(Qt::AlignCenter);
        f->PictureImage->setPixmap(FitPicture(picture, QSize(96, 96), f->devicePixelRatioF()));
        f->FY += 106;
    }

    f->TitleLabel = new QLabel(QStringLiteral("Welcome to Amblet"), f);
    f->TitleLabel->setGeometry(20, f->FY, 420, 28);
    f->TitleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = f->TitleLabel->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    f->TitleLabel->setFont(titleFont);
    f->FY += 36;

    f->TextLabel = new QLabel(StartText(missingBook), f);
    DetailText(f->TextLabel);
    f->TextLabel->setWordWrap(true);
    f->TextLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (!missingBook.isEmpty()) {
        f->TextLabel->setGeometry(24, f->FY, 412, 76);
        f->FY += 84;
    } else {
        f->TextLabel->setGeometry(24, f->FY, 412, 40);
        f->FY += 50;
    }

    f->NewButton = f->AddStartButton(QStringLiteral("New Book..."), 1);
    f->OpenButton = f->AddStartButton(QStringLiteral("Open Book..."), 2);
    f->ImportWordButton = f->AddStartButton(QStringLiteral("Import Word Document..."), 3);
    f->ImportScrivButton = f->AddStartButton(QStringLiteral("Import Scrivener 3 Project..."), 4);
    if (!missingBook.isEmpty()) {
        f->OpenButton->setDefault(true);
        f->OpenButton->setFocus();
    }

    f->FY += 6;
    f->CloseButton = f->AddStartButton(QStringLiteral("Close"), 0);
    // Keeps the y just given but narrows the button: 170 + 120 + 170 makes up the window's width
    // of 460, so it sits centred.
    f->CloseButton->setGeometry(170, f->CloseButton->y(), 120, 30);

    f->setFixedSize(460, f->FY + 8);
    return form.release();
}
