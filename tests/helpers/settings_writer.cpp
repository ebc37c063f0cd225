// Loads the settings in a process of its own, for tests of two windows
// started at once. Arguments: the settings folder and a zoom to save.
// Prints "loaded", whether it may write and the zoom it read; then waits for
// a line on standard input, saves with the new zoom and prints "saved".
#include "Exceptions.h"
#include "nvSettings.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: settings_writer SETTINGS_FOLDER ZOOM\n");
        return 2;
    }
    SetSettingsFolderForTesting(QString::fromUtf8(argv[1]));
    try {
        TAppSettings settings;
        settings.Load();
        std::printf("loaded %d %d\n", settings.CanPersist() ? 1 : 0, settings.Zoom);
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
        settings.Zoom = std::atoi(argv[2]);
        settings.Save();
        std::printf("saved\n");
        std::fflush(stdout);
        // Keeps the lock until told to go, so that the other process cannot
        // take it over in between.
        if (!std::fgets(line, sizeof line, stdin))
            return 0;
    } catch (const Exception &e) {
        std::printf("ERR %s\n", e.what());
        return 1;
    }
    return 0;
}
