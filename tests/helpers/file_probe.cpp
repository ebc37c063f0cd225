// Runs one checked file routine and prints its outcome, for tests that need
// a process without the rights of the test itself: started as root, it
// drops to the unprivileged user "nobody" first so that file permissions
// apply. Prints "OK" and the result, or "ERR" and the error's message.
#include "Exceptions.h"
#include "nvDiskState.h"
#include "nvSafeFile.h"

#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: file_probe OPERATION PATH [PATH]\n");
        return 2;
    }
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::fprintf(stderr, "could not drop privileges\n");
        return 2;
    }
    const QString op = QString::fromUtf8(argv[1]);
    const QString path = QString::fromUtf8(argv[2]);
    const QString second = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    QTextStream out(stdout);
    try {
        QString result;
        if (op == QLatin1String("read-utf8"))
            result = ReadFileUTF8(path);
        else if (op == QLatin1String("read-memory"))
            result = QString::fromUtf8(ReadFileToMemory(path));
        else if (op == QLatin1String("flush"))
            FlushFile(path);
        else if (op == QLatin1String("create"))
            TPlainFileStream::CreateNew(path);
        else if (op == QLatin1String("ensure-dir"))
            EnsureDir(path);
        else if (op == QLatin1String("atomic-write"))
            AtomicWriteString(path, second.toUtf8());
        else if (op == QLatin1String("rename"))
            AtomicReplaceFile(path, second);
        else if (op == QLatin1String("signature"))
            result = DiskFileSignature(path);
        else if (op == QLatin1String("capture")) {
            TDiskStateList list;
            CaptureDiskState(path, list);
            result = list.Text();
        } else {
            std::fprintf(stderr, "unknown operation\n");
            return 2;
        }
        out << "OK " << result;
    } catch (const Exception &e) {
        out << "ERR " << e.message();
    }
    return 0;
}
