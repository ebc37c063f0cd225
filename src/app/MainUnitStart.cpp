// Requests to open a book that arrive while the window may be busy (start-up,
// a dropped book, a recent book, the start window) wait for a timer tick at
// which the window is idle. Also the start window's round trip, drops on the
// window and the application, and further windows as processes of their own.
#include "MainUnit.h"

#include "AboutUnit.h"
#include "AppResources.h"
#include "MacOpenBook.h"
#include "SplashUnit.h"
#include "StartUnit.h"
#include "nvSession.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

// Accepts either the book's folder or its project.xml, so "/b/Novel/" and "/b/Novel/project.xml"
// both lead to /b/Novel. The result is empty unless a project.xml file is really there, and
// callers take empty to mean "not a book".
QString BookFolderOfPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (QFileInfo(p).fileName().compare(QLatin1String("project.xml"), Qt::CaseInsensitive) == 0)
        p = QFileInfo(p).path();
    if (QFileInfo(p + QStringLiteral("/project.xml")).isFile())
        return ExpandedFolder(p);
    return QString();
}

// BookIdentity can throw; the comparison then falls back to the expanded paths, so the caller gets
// an answer either way.
bool SameBookFolder(const QString &a, const QString &b)
{
    try {
        return BookIdentity(a) == BookIdentity(b);
    } catch (...) {
        return ExpandedFolder(a) == ExpandedFolder(b);
    }
}

bool IsPictureFile(const QString &path)
{
    static const QStringList extensions = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                           QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("tif"),
                                           QStringLiteral("tiff")};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

QString LaunchProgram(const QString &executable, const QString &folder, QStringList &arguments)
{
    arguments.clear();
    QString program = executable;
    const QString exe = QFileInfo(executable).absoluteFilePath();
    // Inside a bundle the program is Name.app/Contents/MacOS/Name; the three steps up drop the
    // program, MacOS and Contents, leaving Name.app. Run outside a bundle, the suffix test fails
    // and the program is started directly.
    const QString bundle = QDir::cleanPath(exe + QStringLiteral("/../../.."));
    if (QFileInfo(bundle).suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0 &&
        QFileInfo::exists(bundle)) {
        // With -n, open starts a new instance even though one is running. Whatever follows --args
        // goes to the application, so its own arguments must be appended after this line.
        program = QStringLiteral("/usr/bin/open");
        arguments << QStringLiteral("-n") << QStringLiteral("-a") << bundle << QStringLiteral("--args");
    }
    // OpenLastBook looks for this word and then leaves the last book alone.
    arguments << QStringLiteral("--new-window");
    if (!folder.isEmpty())
        arguments << QStringLiteral("--open") << folder;
    return program;
}

bool TMainForm::StartWindowShowing() const
{
    return StartShown && StartWindow;
}

bool TMainForm::ModalShowing() const
{
    return QApplication::activeModalWidget() != nullptr;
}

// Nothing opens here. The folder is only stored, and PendingBookOpenTick opens it later; a second
// request before that tick replaces the first.
void TMainForm::RequestBookOpen(const QString &folder)
{
    if (Terminating)
        return;
    PendingOpenPath = folder;
    PendingOpenTimer->start();
}

// Does one job per tick, in this order: a requested book, the start-up book, then a choice made in
// the start window. What is left over waits for another tick.
void TMainForm::PendingBookOpenTick()
{
    if (Terminating) {
        PendingOpenTimer->stop();
        return;
    }
    // Leaving here touches neither the timer nor the request, so the request stays pending while
    // the window is busy.
    if (Opening || PendingTickBusy || ModalShowing() || SplashShowing())
        return;
    PendingOpenTimer->stop();
    PendingOpenTimer->setInterval(100);
    // Opening a book or showing a box may process events, and a tick arriving then must not start
    // a second job.
    PendingTickBusy = true;
    try {
        if (!PendingOpenPath.isEmpty()) {
            OpenLastPending = false;
            if (StartWindowShowing()) {
                // This tick only hides the start window. The path is kept, so the timer is started
                // again below and the following tick opens the book.
                HideStart();
            } else {
                // Copied and cleared before OpenBook, so a request that arrives during the opening
                // is kept instead of being wiped afterwards.
                const QString path = PendingOpenPath;
                PendingOpenPath.clear();
                DropOpenRequested = false;
                OpenBook(path);
                // FocusTreeLater refuses while PendingTickBusy is set, so the call is queued to
                // run after this tick.
                QMetaObject::invokeMethod(this, [this] { FocusTreeLater(); }, Qt::QueuedConnection);
            }
        } else if (OpenLastPending) {
            OpenLastPending = false;
            OpenLastBook();
        } else if (StartWindowShowing() && StartWindow->Done) {
            const int choice = StartWindow->Choice;
            HideStart();
            switch (choice) {
            case 1:
                NewItemClick();
                break;
            case 2:
                OpenItemClick();
                break;
            case 3:
                ImportItemClick();
                break;
            case 4:
                ImportScrivItemClick();
                break;
            default:
                if (Project->Folder.isEmpty())
                    SetStatusText(StatusWords, QStringLiteral("To begin, use the File menu."));
                break;
            }
            // A choice that ended without a book, such as a cancelled dialog, brings the start
            // window back with the same missing book. Choice 0 leaves the empty window as it is.
            if (choice != 0 && Project->Folder.isEmpty() && PendingOpenPath.isEmpty() && !Terminating)
                ShowStart(StartMissingBook);
            const bool newBook = choice == 1 && !Project->Folder.isEmpty();
            QMetaObject::invokeMethod(
                this,
                [this, newBook] {
                    // A new book opens on its first scene, ready for the first
                    // words, as New Book from the menu leaves it.
                    if (FocusTreeLater() && newBook && SceneMemo->isEnabled())
                        SceneMemo->setFocus();
                },
                Qt::QueuedConnection);
        }
    } catch (...) {
        // If the flag stayed set after an exception, every later tick would return at the top and
        // no request would be served again.
        PendingTickBusy = false;
        throw;
    }
    PendingTickBusy = false;
    if (!Terminating && (OpenLastPending || StartWindowShowing() || !PendingOpenPath.isEmpty()))
        PendingOpenTimer->start();
}

// Picks the start-up book: an --open folder from the command line, else the last book, else the
// start window. A drop, a waiting request or an open book takes precedence over all of these.
void TMainForm::OpenLastBook()
{
    if (Terminating || DropOpenRequested || !PendingOpenPath.isEmpty() || !Project->Folder.isEmpty())
        return;
    const bool newWindow = Arguments.contains(QStringLiteral("--new-window"));
    bool chosen = false;
    // Index 0 is the program itself. The first --open followed by an existing folder wins; an
    // --open at the very end, or before a missing folder, is passed over.
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        if (Arguments.at(i) == QLatin1String("--open") && i + 1 < Arguments.size() &&
            QFileInfo(Arguments.at(i + 1)).isDir()) {
            OpenBook(Arguments.at(i + 1));
            chosen = true;
            break;
        }
    }
    if (!chosen) {
        if (newWindow || !Settings->GetCanPersist()) {
            ShowStart(QString());
        } else {
            const QString last = LastBook();
            if (!last.isEmpty() && QFileInfo(last).isDir())
                OpenBook(last);
            else
                ShowStart(last);
        }
    }
    QMetaObject::invokeMethod(this, [this] { FocusTreeLater(); }, Qt::QueuedConnection);
}

// Shows a fresh start window, deleting the one HideStart left behind. It gives way to a waiting
// book request, which would only have to hide it again.
void TMainForm::ShowStart(const QString &missingBook)
{
    if (StartWindowShowing() || Terminating || !PendingOpenPath.isEmpty())
        return;
    if (StartWindow)
        delete StartWindow.data();
    StartMissingBook = missingBook;
    const QPixmap picture = AboutForm ? AboutForm->IconPicture() : AppIconPicture();
    StartWindow = CreateStartWindow(this, missingBook, picture);
    StartShown = true;
    StartWindow->show();
    // PendingBookOpenTick polls Done, so without the timer a choice in the start window would go
    // unnoticed.
    PendingOpenTimer->start();
}

void TMainForm::HideStart()
{
    if (!StartWindowShowing())
        return;
    StartShown = false;
    // Cleared so that one choice is not carried out twice. Choice itself is not reset, but the
    // tick reads it before calling here.
    StartWindow->Done = false;
    StartWindow->hide();
}

// Returns true only if the window was brought forward; the tick relies on this before moving the
// focus on to a new book's scene.
bool TMainForm::FocusTreeLater()
{
    if (Terminating || StartWindowShowing() || Opening || PendingTickBusy || !PendingOpenPath.isEmpty() ||
        ModalShowing())
        return false;
    raise();
    activateWindow();
    if (Tree->isEnabled() && Tree->isVisibleTo(this))
        Tree->setFocus();
    return true;
}

// The first name alone decides how the drop is treated. If it is a picture, the whole list goes to
// AddPictures; otherwise the remaining names are ignored.
void TMainForm::AppDropFiles(const QStringList &fileNames)
{
    if (Terminating || fileNames.isEmpty())
        return;
    const QString first = fileNames.constFirst();
    if (IsPictureFile(first)) {
        // Pictures wait for the window to be idle: never added while a book
        // opens or a box is up.
        if (Opening || SaveAsRunning || ModalShowing()) {
            SetStatusText(StatusMessage, QStringLiteral("Amblet is busy; drop the pictures again in a moment."));
            return;
        }
        if (!StartWindowShowing()) {
            raise();
            activateWindow();
            QMetaObject::invokeMethod(this, [this] { FocusTreeLater(); }, Qt::QueuedConnection);
        }
        if (!Project->Folder.isEmpty())
            AddPictures(fileNames);
        else
            Dialogs->Message(this, bkInfo, QStringLiteral("Open a book first, then drop pictures on it."));
        return;
    }
    const QString folder = BookFolderOf(first);
    if (!folder.isEmpty()) {
        if (Project->Folder.isEmpty() || SameBookFolder(folder, Project->Folder)) {
            // A drop can arrive before the start-up tick, and this flag keeps OpenLastBook from
            // opening another book ahead of it. The tick clears it when it opens the dropped one.
            DropOpenRequested = true;
            RequestBookOpen(folder);
            return;
        }
        int pid = 0;
        if (!BookOpenOnThisMac(folder, pid)) {
            LaunchWindow(folder);
            return;
        }
        // The book is already open in another process, so that one is brought forward. If that
        // fails, the book is requested in this window.
        if (!ActivateProcess(pid))
            RequestBookOpen(folder);
        return;
    }
    QString name = first;
    // QFileInfo gives an empty file name for a path ending in a slash, which would leave the
    // message without a name.
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    Dialogs->Message(this, bkInfo, QStringLiteral("\"") + QFileInfo(name).fileName() + QStringLiteral("\" is not an Amblet book."));
}

void TMainForm::NewWindowClick()
{
    LaunchWindow(QString());
}

void TMainForm::LaunchWindow(const QString &folder)
{
    QStringList arguments;
    const QString program = LaunchProgram(QCoreApplication::applicationFilePath(), folder, arguments);
    QString error;
    if (!Dialogs->StartProcess(program, arguments, error))
        Dialogs->Message(this, bkError, QStringLiteral("Could not open another window:\n") + error);
}
