// Holds a book's session in a process of its own, for tests of what a second
// process sees. Arguments: the settings folder and the book folder. Prints
// "ready" and its process number once the session is taken (or "ERR" and the
// message), then keeps the session until its standard input closes.
#include "Exceptions.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: session_holder SETTINGS_FOLDER BOOK_FOLDER\n");
        return 2;
    }
    SetSettingsFolderForTesting(QString::fromUtf8(argv[1]));
    std::unique_ptr<TBookSession> session;
    try {
        session = std::make_unique<TBookSession>(QString::fromUtf8(argv[2]));
    } catch (const Exception &e) {
        std::printf("ERR %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
    std::printf("ready %d\n", int(::getpid()));
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
