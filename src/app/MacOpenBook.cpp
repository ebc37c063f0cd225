// The open and save panels are Qt's own file dialog taught to treat book
// folders and Scrivener packages as single items. The Bin is the desktop's trash. A
// window is brought forward by asking it over a local socket that only this
// user can reach, never by signalling a process number. File coordination
// has no counterpart here, so a coordinated save is a plain synchronous
// call that keeps the one rule callers rely on: no save inside another.
#include "MacOpenBook.h"

#include "DialogBoxes.h"
#include "Exceptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// ---- Open and save panels ----

const QStringList BookSuffixes = {QStringLiteral("tmblproj"), QStringLiteral("plnproj"), QStringLiteral("nvproj")};

QStringList AllowedSuffixes(const QString &extension)
{
    if (extension == QLatin1String("tmblproj"))
        return BookSuffixes;
    return {extension};
}

bool HasAllowedSuffix(const QString &path, const QStringList &suffixes)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const QString &s : suffixes)
        if (!s.isEmpty() && suffix.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString CleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A book folder: one of the book extensions, or any folder that holds a
// book's "project.xml".
bool IsBookFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    return HasAllowedSuffix(path, BookSuffixes) || QFileInfo(path + QStringLiteral("/project.xml")).isFile();
}

// The outermost folder among Path's ancestors (Path itself too when Self)
// that Test says is a package; empty when there is none.
template <typename Test>
QString OutermostPackage(const QString &path, bool self, const Test &test)
{
    QString found;
    QString p = CleanAbsolute(path);
    if (!self)
        p = QFileInfo(p).path();
    while (!p.isEmpty()) {
        if (test(p))
            found = p;
        const QString up = QFileInfo(p).path();
        if (up == p)
            break;
        p = up;
    }
    return found;
}

// Qt's own file dialog, taught what the desktop's panels know: book folders
// (and the packages of the kind asked for) are single items. They are
// chosen whole or not at all, never entered, and the panel never stands
// inside one, so nothing chosen here can lie inside a book.
class TItemPanel : public QFileDialog
{
public:
    TItemPanel(const QString &title, const QString &initialDir, const QString &filter, const QStringList &suffixes,
               bool save)
        : QFileDialog(QApplication::activeWindow(), title)
        , FSuffixes(suffixes)
        , FSave(save)
    {
        // The desktop's own dialogs cannot be told to keep packages closed.
        setOption(QFileDialog::DontUseNativeDialog, true);
        if (save) {
            setAcceptMode(QFileDialog::AcceptSave);
            setFileMode(QFileDialog::AnyFile);
            // The caller asks its own questions about a name that is taken.
            setOption(QFileDialog::DontConfirmOverwrite, true);
            FSaveCaption = labelText(QFileDialog::Accept);
        } else {
            setAcceptMode(QFileDialog::AcceptOpen);
            setFileMode(QFileDialog::ExistingFile);
            setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
        }
        if (!filter.isEmpty()) {
            setNameFilter(filter);
        } else {
            QStringList patterns;
            for (const QString &s : FSuffixes)
                patterns << QStringLiteral("*.") + s;
            setNameFilter(patterns.join(QLatin1Char(' ')));
        }
        setDirectory(Outside(initialDir.isEmpty() ? QDir::homePath() : initialDir));
        // However the panel got into a package (a double click, the path
        // box, the history), it comes out again: choosing the package when
        // it is of the kind asked for.
        if (auto *model = findChild<QFileSystemModel *>())
            connect(model, &QFileSystemModel::rootPathChanged, this, [this](const QString &root) { Entered(root); });
        // The button says "Open" for the name of a folder that would be
        // entered, "Save" for any other; the dialog's own rule takes a book
        // for such a folder. Queued, so as to come after the dialog's own
        // update.
        if (save) {
            if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                connect(edit, &QLineEdit::textChanged, this, [this] { KeepSaveCaption(); }, Qt::QueuedConnection);
            if (auto *model = findChild<QFileSystemModel *>())
                connect(model, &QFileSystemModel::directoryLoaded, this, [this] { KeepSaveCaption(); },
                        Qt::QueuedConnection);
        }
    }

    QString Chosen() const { return FChosen; }

    void accept() override
    {
        const QString path = Target();
        if (path.isEmpty())
            return;
        const QFileInfo info(path);
        if (const QString package = Package(path, false); !package.isEmpty()) {
            // A name typed with a path into a package.
            if (!FSave && Choosable(package)) {
                Choose(package);
                return;
            }
            setDirectory(QFileInfo(package).path());
            InfoBox(this, QStringLiteral("\"") + QFileInfo(package).fileName() +
                              QStringLiteral("\" can't be opened as a folder. Please choose a place outside it."));
            return;
        }
        if (info.isDir()) {
            if (IsPackage(path)) {
                if (Choosable(path))
                    Choose(path);
                return;
            }
            // Any other folder is entered.
            setDirectory(path);
            if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->clear();
            return;
        }
        if (FSave) {
            Choose(path);
            return;
        }
        if (info.exists() && (AnyFile() || HasAllowedSuffix(path, FSuffixes)))
            Choose(path);
    }

private:
    // What the writer chose. A save panel goes by the name typed: a row the
    // list selected while a longer name was typed must not win over it.
    QString Target() const
    {
        if (FSave) {
            auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            const QString typed = edit ? edit->text().trimmed() : QString();
            if (typed.isEmpty())
                return QString();
            QString path = CleanAbsolute(QDir(directory().absolutePath()).absoluteFilePath(QDir::fromNativeSeparators(typed)));
            const QFileInfo info(path);
            if (!defaultSuffix().isEmpty() && !info.isDir() && !info.fileName().contains(QLatin1Char('.')))
                path += QLatin1Char('.') + defaultSuffix();
            return path;
        }
        const QStringList files = selectedFiles();
        return files.size() == 1 ? CleanAbsolute(files.first()) : QString();
    }

    void KeepSaveCaption()
    {
        // Only a plain folder's name is opened; any other name, a book's or
        // one inside a book (which accept refuses), is a name to save to.
        const QString path = Target();
        if (path.isEmpty())
            return;
        const bool enters = QFileInfo(path).isDir() && !IsPackage(path);
        if (auto *box = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->setText(enters ? QStringLiteral("&Open") : FSaveCaption);
    }

    bool AnyFile() const { return FSuffixes.join(QString()).isEmpty(); }

    bool IsPackage(const QString &path) const
    {
        return IsBookFolder(path) || (QFileInfo(path).isDir() && HasAllowedSuffix(path, FSuffixes));
    }

    // A package of the kind asked for; a save panel chooses a book by name
    // only, so that the caller can say it is taken.
    bool Choosable(const QString &path) const { return HasAllowedSuffix(path, FSuffixes); }

    QString Package(const QString &path, bool self) const
    {
        return OutermostPackage(path, self, [this](const QString &p) { return IsPackage(p); });
    }

    QString Outside(const QString &folder) const
    {
        const QString package = Package(folder, true);
        return package.isEmpty() ? folder : QFileInfo(package).path();
    }

    void Entered(const QString &root)
    {
        if (!isVisible() || !FChosen.isEmpty())
            return;
        const QString package = Package(root, true);
        if (package.isEmpty())
            return;
        if (package == CleanAbsolute(root) && Choosable(package)) {
            Choose(package);
            return;
        }
        // Not from inside the dialog's own change of folder.
        const QString outside = QFileInfo(package).path();
        QMetaObject::invokeMethod(this, [this, outside] { setDirectory(outside); }, Qt::QueuedConnection);
    }

    void Choose(const QString &path)
    {
        FChosen = CleanAbsolute(path);
        QDialog::accept();
    }

    QStringList FSuffixes;
    bool FSave = false;
    QString FSaveCaption;
    QString FChosen;
};

// ---- Process activation ----

const QByteArray ActivationRequest("amblet-raise\n");
const QByteArray ActivationDone("raised\n");
const QByteArray ActivationRefused("refused\n");
constexpr int MaxActivationMessage = 64;

// The user's runtime folder, only when it is a real folder that no one else
// can enter.
QString SafeRuntimeFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return QString();
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return QString();
    return dir;
}

const QString ActivationSocketPrefix = QStringLiteral("amblet-window-");

QString ActivationSocketPath(qint64 pid)
{
    const QString dir = SafeRuntimeFolder();
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + ActivationSocketPrefix + QString::number(pid);
}

bool PeerIsThisUser(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
#if defined(Q_OS_LINUX)
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#endif
}

class TActivationServer : public QObject
{
public:
    TActivationServer(std::function<bool()> bringForward, QObject *parent)
        : QObject(parent)
        , FBringForward(std::move(bringForward))
    {
        FServer.setSocketOptions(QLocalServer::UserAccessOption);
        connect(&FServer, &QLocalServer::newConnection, this, [this] { TakeConnections(); });
    }

    bool Listen(const QString &path)
    {
        // A file of that name can only be left by a dead process that had
        // our number.
        QLocalServer::removeServer(path);
        return FServer.listen(path);
    }

    bool BringForward() { return FBringForward && FBringForward(); }

private:
    void TakeConnections()
    {
        while (QLocalSocket *socket = FServer.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!PeerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            // A peer that says nothing useful is dropped soon.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Answer(socket); });
            if (socket->bytesAvailable() > 0)
                Answer(socket);
        }
    }

    void Answer(QLocalSocket *socket)
    {
        if (socket->property("answered").toBool()) {
            socket->readAll();
            return;
        }
        QByteArray request = socket->property("request").toByteArray();
        request += socket->read(MaxActivationMessage + 1 - request.size());
        if (!request.contains('\n')) {
            if (request.size() > MaxActivationMessage)
                socket->abort();
            else
                socket->setProperty("request", request);
            return;
        }
        socket->setProperty("answered", true);
        const bool raised = request == ActivationRequest && BringForward();
        socket->write(raised ? ActivationDone : ActivationRefused);
        socket->disconnectFromServer();
    }

    QLocalServer FServer;
    std::function<bool()> FBringForward;
};

QPointer<TActivationServer> ActivationServer;

// ---- Coordinated save ----

bool Coordinating = false;

} // namespace

bool ChooseBookAvailable()
{
    return true;
}

bool ChooseBook(const QString &message, const QString &initialDir, QString &path, const QString &extension)
{
    path.clear();
    TItemPanel panel(message, initialDir, QString(), AllowedSuffixes(extension), false);
    if (panel.exec() != QDialog::Accepted)
        return false;
    path = panel.Chosen();
    return !path.isEmpty();
}

bool ChooseFile(const QString &title, const QString &initialDir, const QString &filter, const QString &extension,
                QString &path)
{
    path.clear();
    TItemPanel panel(title, initialDir, filter, AllowedSuffixes(extension), false);
    if (panel.exec() != QDialog::Accepted)
        return false;
    path = panel.Chosen();
    return !path.isEmpty();
}

bool ChooseSaveName(const QString &title, const QString &initialDir, const QString &filter, const QString &extension,
                    const QString &proposedName, QString &path)
{
    path.clear();
    TItemPanel panel(title, initialDir, filter, AllowedSuffixes(extension), true);
    if (!extension.isEmpty())
        panel.setDefaultSuffix(extension);
    if (!proposedName.isEmpty())
        panel.selectFile(proposedName);
    if (panel.exec() != QDialog::Accepted)
        return false;
    path = panel.Chosen();
    return !path.isEmpty();
}

QString EnclosingBook(const QString &path)
{
    return OutermostPackage(path, false, [](const QString &p) { return IsBookFolder(p); });
}

QString OutsideBooks(const QString &folder)
{
    const QString book = OutermostPackage(folder, true, [](const QString &p) { return IsBookFolder(p); });
    return book.isEmpty() ? folder : QFileInfo(book).path();
}

bool MoveToBin(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty())
        return false;
    const QFileInfo info(p);
    if (!info.exists() && !info.isSymLink())
        return false;
    return QFile::moveToTrash(p);
}

bool ActivateProcess(int pid)
{
    if (pid <= 0)
        return false;
    // Our own window cannot answer a call that waits for it.
    if (pid == QCoreApplication::applicationPid())
        return ActivationServer && ActivationServer->BringForward();
    const QString path = ActivationSocketPath(pid);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000) || !PeerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write(ActivationRequest);
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (!reply.contains('\n') && reply.size() <= MaxActivationMessage) {
        const qint64 left = 3000 - clock.elapsed();
        if (socket.bytesAvailable() == 0 && (left <= 0 || !socket.waitForReadyRead(int(left))))
            break;
        reply += socket.read(MaxActivationMessage + 1 - reply.size());
    }
    return reply == ActivationDone;
}

bool ListenForActivation(std::function<bool()> bringForward)
{
    StopListeningForActivation();
    const QString path = ActivationSocketPath(QCoreApplication::applicationPid());
    if (path.isEmpty())
        return false;
    auto *server = new TActivationServer(std::move(bringForward), QCoreApplication::instance());
    if (!server->Listen(path)) {
        delete server;
        return false;
    }
    ActivationServer = server;
    return true;
}

void StopListeningForActivation()
{
    delete ActivationServer.data();
    ActivationServer = nullptr;
}

int OtherWindowCount()
{
    const QString dir = SafeRuntimeFolder();
    if (dir.isEmpty())
        return 0;
    const QString own = ActivationSocketPrefix + QString::number(QCoreApplication::applicationPid());
    int count = 0;
    // A socket left by a process that ended refuses the connection at once.
    const QStringList names = QDir(dir).entryList({ActivationSocketPrefix + QLatin1Char('*')}, QDir::System);
    for (const QString &name : names) {
        if (name == own)
            continue;
        QLocalSocket socket;
        socket.connectToServer(dir + QLatin1Char('/') + name);
        if (socket.waitForConnected(200) && PeerIsThisUser(socket.socketDescriptor()))
            ++count;
        socket.abort();
    }
    return count;
}

void CoordinatedSave(const QString &folder, const TCoordinatedProc &proc)
{
    if (Coordinating || folder.isEmpty() || !proc || !QUrl::fromLocalFile(folder).isValid())
        throw EInOutError(QStringLiteral("Save failed"));
    Coordinating = true;
    struct Done {
        ~Done() { Coordinating = false; }
    } done;
    proc();
}
