// Stands for another window of the program: listens for requests to come
// forward and answers them as its argument says ("raise" or "refuse").
// Prints "listening" once it can be reached and "asked" for every request,
// and ends when its standard input closes.
#include "MacOpenBook.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "raise") != 0 && std::strcmp(argv[1], "refuse") != 0)) {
        std::fprintf(stderr, "usage: app_activation_window raise|refuse\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const bool raise = std::strcmp(argv[1], "raise") == 0;
    if (!ListenForActivation([raise] {
            std::printf("asked\n");
            std::fflush(stdout);
            return raise;
        })) {
        std::printf("ERR cannot listen\n");
        std::fflush(stdout);
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    std::printf("listening\n");
    std::fflush(stdout);
    const int result = app.exec();
    StopListeningForActivation();
    return result;
}
