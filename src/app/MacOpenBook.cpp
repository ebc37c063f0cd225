// The open and save panels are the program's item panels, which treat book
// folders and Scrivener packages as single items. The Bin is the desktop's
// trash. A window is brought forward by asking it over a local socket that only this
// user can reach, never by signalling a process number. File coordination
// has no counterpart here, so a coordinated save is a plain synchronous
// call that keeps the one rule callers rely on: no save inside another.
#include "MacOpenBook.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

QStringList AllowedSuffixes(const QString &extension)
{
    // Only "tmblproj" widens to three suffixes; an extension such as "docx" gives a list with just
    // itself.
    if (extension == QLatin1String("tmblproj"))
        return {QStringLiteral("tmblproj"), QStringLiteral("plnproj"), QStringLiteral("nvproj")};
    return {extension};
}

// ---- Process activation ----

const QByteArray ActivationRequest("amblet-raise\n");
const QByteArray ActivationDone("raised\n");
const QByteArray ActivationRefused("refused\n");
// Both ends read up to one byte beyond this, so a message of 65 bytes shows itself as too long
// without more being buffered.
constexpr int MaxActivationMessage = 64;

// The user's runtime folder, only when it is a real folder that no one else
// can enter.
QString SafeRuntimeFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return QString();
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR. The mask 077
    // covers group and others: mode 0700 passes, 0750 leaves 050 and is turned down.
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return QString();
    return dir;
}

const QString ActivationSocketPrefix = QStringLiteral("amblet-window-");

// Listener and caller both derive the name from the process number alone, so 4321 gives
// "amblet-window-4321" on either side. Empty when the runtime folder is not acceptable, which
// callers take as failure.
QString ActivationSocketPath(qint64 pid)
{
    const QString dir = SafeRuntimeFolder();
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + ActivationSocketPrefix + QString::number(pid);
}

// The user id comes from the kernel's record of the connection, not from anything the peer sends.
// Both the listening and the calling end use this check.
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
        // The option takes effect when the server starts listening, so it has to be set before
        // Listen.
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
        // One signal may stand for several queued connections, so the queue is drained.
        while (QLocalSocket *socket = FServer.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!PeerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            // A peer that says nothing useful is dropped soon.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Answer(socket); });
            // Bytes that arrived before readyRead was connected may raise no further signal, so
            // they are handled here.
            if (socket->bytesAvailable() > 0)
                Answer(socket);
        }
    }

    // A request may arrive in pieces, so the part read so far is kept in the socket's "request"
    // property until a newline comes.
    void Answer(QLocalSocket *socket)
    {
        // Each connection gets one answer; later bytes are read and thrown away, so BringForward
        // is not run twice.
        if (socket->property("answered").toBool()) {
            socket->readAll();
            return;
        }
        QByteArray request = socket->property("request").toByteArray();
        // With 10 bytes already held, at most 55 more are read, so the total stops at 65.
        request += socket->read(MaxActivationMessage + 1 - request.size());
        if (!request.contains('\n')) {
            if (request.size() > MaxActivationMessage)
                socket->abort();
            else
                socket->setProperty("request", request);
            return;
        }
        socket->setProperty("answered", true);
        // The whole request must match: extra bytes after the newline get a refusal, and
        // BringForward is then not called.
        const bool raised = request == ActivationRequest && BringForward();
        socket->write(raised ? ActivationDone : ActivationRefused);
        // Unlike abort, this lets the pending answer be written before the socket closes.
        socket->disconnectFromServer();
    }

    QLocalServer FServer;
    std::function<bool()> FBringForward;
};

// The server is a child of the application object; the guarded pointer turns null if that object
// deletes it first, so it is not deleted twice.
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
    return ChooseItem(nullptr, message, initialDir, QString(), AllowedSuffixes(extension), path);
}

bool ChooseFile(const QString &title, const QString &initialDir, const QString &filter, const QString &extension,
                QString &path)
{
    return ChooseItem(nullptr, title, initialDir, filter, AllowedSuffixes(extension), path);
}

bool ChooseSaveName(const QString &title, const QString &initialDir, const QString &filter, const QString &extension,
                    const QString &proposedName, QString &path)
{
    return ChooseSaveItem(nullptr, title, initialDir, filter, AllowedSuffixes(extension), extension, proposedName,
                          false, path);
}

bool MoveToBin(const QString &path)
{
    QString p = path;
    // "/a/Book//" becomes "/a/Book", while a lone "/" is kept.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty())
        return false;
    const QFileInfo info(p);
    // exists() follows links and is false for a dangling one, so the second test lets such a link
    // be moved too.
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

    // The calls below block the calling thread, for about five seconds at worst: one to connect,
    // one to write, three for the reply.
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
        // The three seconds cover the whole reply: after 1200 ms, the next wait gets 1800.
        // Buffered bytes are tested first, because waiting would look for new ones.
        const qint64 left = 3000 - clock.elapsed();
        if (socket.bytesAvailable() == 0 && (left <= 0 || !socket.waitForReadyRead(int(left))))
            break;
        reply += socket.read(MaxActivationMessage + 1 - reply.size());
    }
    return reply == ActivationDone;
}

bool ListenForActivation(std::function<bool()> bringForward)
{
    // The old server goes first because both would use the same path. If listening then fails, no
    // server is left.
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

// Sockets are not regular files, hence the QDir::System filter. Connecting sends no request, so
// counting brings no window forward.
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
    // The refusal comes before the flag is touched, so a nested call leaves the outer save's flag
    // set.
    if (Coordinating || folder.isEmpty() || !proc || !QUrl::fromLocalFile(folder).isValid())
        throw EInOutError(QStringLiteral("Save failed"));
    Coordinating = true;
    // The destructor clears the flag on normal return and when proc throws, so a failed save does
    // not block the next one.
    struct Done {
        ~Done() { Coordinating = false; }
    } done;
    proc();
}
