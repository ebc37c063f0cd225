// The web view of the chapter and book previews, on Qt WebEngine. Pages are
// handed to the view through a URL scheme of our own, so that a page of any
// size loads (the view's own setHtml stops at 2 MB). The engine is started
// only when the first view is made; when it cannot start, no view is made
// and the windows show their message in its place.
//
// Preview views live in a private profile that keeps nothing on disk, and
// they never leave the page they were given: every other navigation is
// refused.
#pragma once

#include <QString>

#include <functional>

class QWebEngineView;
class QWidget;

// A web view filling Control, or nil when the engine cannot start here.
// Failed, when given, runs when the view's page process ends abnormally
// after the view was made.
QWebEngineView *AttachPreview(QWidget *control, std::function<void()> failed = nullptr);
// Shows Html in the view; nothing when View is nil. Raises "Unable to read
// the chapter text." for text that is not valid Unicode.
void LoadPreview(QWebEngineView *view, const QString &html);
// Removes and frees the view; View becomes nil.
void DetachPreview(QWebEngineView *&view);

// Whether views can be made: the engine's helper program is there and views
// are not switched off. Tests switch them off to see the windows' messages.
bool PreviewsAvailable();
void SetPreviewsSwitchedOff(bool off);

// The scheme of the preview pages, and how many pages it holds at present.
inline constexpr const char *PreviewScheme = "amblet-preview";
int PreviewPagesHeld();
