// The application menu and the Help menu: the About box and the Settings
// window, the user guide shipped with the program, the maker's pages, and
// the terms and privacy texts in a plain reading window.
#include "MainUnit.h"

#include "AboutUnit.h"
#include "AmbletVersion.h"
#include "AppResources.h"
#include "PlatformWords.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// Builds full paths from the program's folder in order of preference and checks none of them;
// HelpItemClick takes the first that is a file. From "/opt/amblet/bin" the first is
// "/opt/amblet/Resources/Amblet User Guide.pdf" and the last climbs three folders up.
QStringList GuideCandidates(const QString &executableFolder)
{
    const QString name = QStringLiteral("Amblet User Guide.pdf");
    // The bundle's resources; where an installation keeps the program's
    // files beside "bin"; beside the program (as built); beside the bundle.
    QStringList folders = {QStringLiteral("../Resources/"), QString(), QStringLiteral("../../../")};
#if !defined(Q_OS_MACOS)
    // Index 1 places the shared folder after the resources and before the program's own folder.
    // The order of this list is the order of the search.
    folders.insert(1, QStringLiteral("../share/amblet/"));
#endif
    QStringList candidates;
    // The empty entry stands for the program's own folder. It leaves a doubled slash or none at
    // all, and cleanPath folds that and every ".." away, so the path can be shown to the writer as
    // it is.
    for (const QString &relative : folders)
        candidates.append(QDir::cleanPath(QFileInfo(executableFolder + QLatin1Char('/') + relative + name).absoluteFilePath()));
    return candidates;
}

// Returns the window built but not shown. The owner is its parent, yet the caller should delete it
// once it has been run, as ShowResourceText does.
QDialog *MakeResourceTextWindow(QWidget *owner, const QString &title, const QString &text)
{
    auto *window = new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    window->resize(620, 520);
    window->setMinimumSize(360, 260);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(14);
    auto *memo = new QPlainTextEdit(window);
    memo->setObjectName(QStringLiteral("ResourceText"));
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f = memo->font();
    f.setPixelSize(13);
    memo->setFont(f);
    memo->setPlainText(text);
    memo->moveCursor(QTextCursor::Start);
    column->addWidget(memo, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setFixedSize(96, 32);
    close->setDefault(true);
    close->setAutoDefault(true);
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::accept);
    row->addWidget(close);
    column->addLayout(row);
    return window;
}

// The text is read before any window is made, so a resource that can't be read gives a message and
// nothing else.
void TMainForm::ShowResourceText(const QString &title, const QString &resourceName)
{
    QByteArray data;
    if (!ReadAppResource(resourceName, data)) {
        Dialogs->Message(this, bkError, QStringLiteral("Amblet could not open ") + title + QStringLiteral("."));
        return;
    }
    QDialog *window = MakeResourceTextWindow(this, title, QString::fromUtf8(data));
    // Centres the reading window on the main one: with the main window's centre at (700, 450), a
    // 620 by 520 window goes to (390, 190).
    window->move(geometry().center() - QPoint(window->width() / 2, window->height() / 2));
    Dialogs->RunModal(window);
    // As a child of the main window it would otherwise stay in memory until the program closes,
    // one more for each reading.
    delete window;
}

void TMainForm::TermsItemClick()
{
    ShowResourceText(QStringLiteral("Terms of Use"), QStringLiteral("KALTERMS"));
}

void TMainForm::PrivacyItemClick()
{
    ShowResourceText(QStringLiteral("Privacy Policy"), QStringLiteral("KALPRIVACY"));
}

// Only the first guide found is tried. If it won't open, its path is shown so the writer can open
// it by hand, and the search ends there; the last message is for when no candidate is a file.
void TMainForm::HelpItemClick()
{
    for (const QString &path : GuideCandidates(ProgramFolder)) {
        if (!QFileInfo(path).isFile())
            continue;
        if (!Dialogs->OpenUrl(QUrl::fromLocalFile(path).toString()))
            Dialogs->Message(this, bkInfo, QStringLiteral("The guide could not be opened:") + QLatin1Char('\n') + path);
        return;
    }
    Dialogs->Message(this, bkInfo,
                     QStringLiteral("The guide (Amblet User Guide.pdf) isn't inside this copy of Amblet. It came with "
                                    "Amblet, in its ") +
                         PlatformWords().Package + QLatin1Char('.'));
}

void TMainForm::TutorialsItemClick()
{
    Dialogs->OpenUrl(QStringLiteral(AMBLET_TUTORIALS_URL));
}

void TMainForm::AuthorAboutItemClick()
{
    Dialogs->OpenUrl(QStringLiteral(AMBLET_AUTHOR_URL));
}

void TMainForm::DonateItemClick()
{
    Dialogs->OpenUrl(QStringLiteral(AMBLET_DONATE_URL));
}

void TMainForm::AboutItemClick()
{
    if (AboutForm)
        AboutForm->Execute();
}

// Does nothing when no settings dialog is set or when it returns false. Otherwise the settings,
// already changed in place, are applied to the window one by one.
void TMainForm::PrefsItemClick()
{
    if (!PrefsExecute)
        return;
    // Must be read before the dialog runs, because the dialog writes into the same Settings
    // object.
    const int oldHour = Settings->DayStartHour;
    if (!PrefsExecute(*Settings, *Project))
        return;
    SetZoom(Settings->Zoom);
    ApplyAppearance();
    ApplyWritingAids();
    ApplyTreeZoom();
    // The day's key depends on the hour the day starts at, so a new hour can give today another
    // key. If the book's day is today by the old hour, it is stored again under the new key with
    // the same starting word count. A book whose stored day is an earlier one is left alone.
    if (!Project->Folder.isEmpty() && !Project->WriteBlocked() && Settings->DayStartHour != oldHour) {
        // Today's count survives a change of the hour the day starts at.
        if (Project->DayStart == WritingDayKey(oldHour))
            Project->StartDay(WritingDayKey(Settings->DayStartHour), Project->DayStartWords);
    }
    ShowToday();
}
