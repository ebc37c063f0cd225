/*
 * Picks one set of texts when the program is built and creates it on the first call.
 */
#include "PlatformWords.h"

const TPlatformWords &PlatformWords()
{
#if defined(Q_OS_MACOS)
    static const TPlatformWords words{
        QStringLiteral("this Mac"),
        QStringLiteral("The Mac's speech isn't available."),
        QStringLiteral("Writing aids (from macOS)"),
        QStringLiteral("Writing aids (on the Mac only)"),
        QStringLiteral("disk image"),
        QStringLiteral("WebKit on macOS"),
    };
#else
    // Values fill the fields by position, so adding or moving a field means changing both lists
    // alike.
    static const TPlatformWords words{
        QStringLiteral("this computer"),
        QStringLiteral("Speech isn't available on this computer."),
        QStringLiteral("Writing aids"),
        QStringLiteral("Writing aids (not available on this computer)"),
        QStringLiteral("package"),
        QStringLiteral("Qt WebEngine"),
    };
#endif
    return words;
}
