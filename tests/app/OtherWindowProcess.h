// Another window of the program in a process of its own (a helper that
// listens on the window's local socket), and a private runtime folder for
// tests that must see only the windows they start.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

inline QString HelperPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/") + name;
}

// Another window of the program, in a process of its own.
class OtherWindow
{
public:
    explicit OtherWindow(const QString &mode)
    {
        FProcess.start(HelperPath(QStringLiteral("app_activation_window")), {mode});
        if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(10000))
            FFirstLine = FProcess.readLine().trimmed();
    }
    ~OtherWindow() { Close(); }

    bool Listening() const { return FFirstLine == "listening"; }
    int Pid() const { return int(FProcess.processId()); }

    // How often the window was asked to come forward so far.
    int TimesAsked()
    {
        FProcess.waitForReadyRead(200);
        FOutput += FProcess.readAllStandardOutput();
        return int(FOutput.count("asked\n"));
    }

    // Ends the process without letting it remove its socket.
    void Kill()
    {
        FProcess.kill();
        FProcess.waitForFinished(10000);
    }

    void Close()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished(10000);
    }

private:
    QProcess FProcess;
    QByteArray FFirstLine;
    QByteArray FOutput;
};

// Points the user's runtime folder at a fresh folder of this user's alone
// for the life of the object.
class TPrivateRuntimeFolder
{
public:
    TPrivateRuntimeFolder()
        : FSaved(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", FDir.path().toUtf8());
    }
    ~TPrivateRuntimeFolder()
    {
        if (FSaved.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", FSaved);
    }

private:
    QTemporaryDir FDir;
    QByteArray FSaved;
};
