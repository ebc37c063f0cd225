// Four bridges between the main window and the desktop: the open panel that
// picks a book or a Scrivener package, moving an item to the Bin, bringing
// another window (another process of the program) to the front, and running
// a save as one coordinated write of the book folder.
#pragma once

#include "ItemPanel.h"

#include <QString>

#include <functional>

// A save to run inside a coordinated write: the book's save bound to the book.
using TCoordinatedProc = std::function<void()>;

// The open panel is always there.
bool ChooseBookAvailable();

// Runs the open panel modally, with Message as its title and "Open" on its
// button, starting in InitialDir (the home folder when that is empty). One
// file or folder may be chosen; folders whose extension is allowed count as
// one item and are not entered, and book folders are never entered,
// whatever is asked for. Extension "tmblproj" also allows the two
// extensions of the maker's earlier products. True with the chosen path;
// false with Path empty when the writer cancelled.
bool ChooseBook(const QString &message, const QString &initialDir, QString &path, const QString &extension);

// The same panel for one existing file with Extension (Filter as the
// file dialogs write it, "Word documents (*.docx)"). Books are never
// entered.
bool ChooseFile(const QString &title, const QString &initialDir, const QString &filter, const QString &extension,
                QString &path);

// A save panel proposing ProposedName, which asks nothing about a name
// that is taken and adds Extension to a name typed without one. Book
// folders are single items: typing or opening one chooses it by name,
// never enters it, and no place inside a book can be chosen. True with
// the path; false with Path empty when the writer cancelled.
bool ChooseSaveName(const QString &title, const QString &initialDir, const QString &filter, const QString &extension,
                    const QString &proposedName, QString &path);

// EnclosingBook and OutsideBooks, which say whether a place lies in a book,
// come with the panels.

// True when the file or folder was moved to the Bin.
bool MoveToBin(const QString &path);

// Asks the window of the program's process Pid, through its local socket in
// the user's runtime folder, to come to the front. True only when that
// process answered that it did; false at once for 0 or less.
bool ActivateProcess(int pid);

// Opens this process's local socket, so that ActivateProcess from another
// window reaches BringForward, which answers whether a window came forward.
// False when the socket cannot be opened (the program works on without it).
bool ListenForActivation(std::function<bool()> bringForward);
void StopListeningForActivation();

// How many other windows of the program (processes that listen as above)
// this user has running now.
int OtherWindowCount();

// Runs Proc as one coordinated write of Folder. Returns normally only when
// Proc ran to its end. An exception of Proc reaches the caller unchanged;
// a call while another coordinated save runs, or without a folder or a
// procedure, raises EInOutError "Save failed" without running anything.
void CoordinatedSave(const QString &folder, const TCoordinatedProc &proc);
