// The few texts for the writer that name the computer or its parts. The
// macOS build says what the Mac calls them; every other build says what is
// true where it runs. Keyboard shortcuts shown to the writer are not kept
// here: they come from QKeySequence::NativeText, which already speaks the
// platform's language.
#pragma once

#include <QString>

struct TPlatformWords {
    // "This book is already open on " + ThisComputer + ", or ..."
    QString ThisComputer;
    // Said when reading aloud cannot start.
    QString SpeechUnavailable;
    // The heading of the writing aids in the Settings window, with and
    // without the platform's writing services.
    QString WritingAidsHeading;
    QString WritingAidsMissingHeading;
    // What the program came in, where its user guide came with it.
    QString Package;
    // What the chapter and book previews need.
    QString WebView;
};

const TPlatformWords &PlatformWords();
