// The file panels every window picks books, packages and files with: Qt's own
// file dialog taught that book folders (and the packages of the kind asked
// for) are single items. They are chosen whole or not at all, never entered,
// and a panel never stands inside one, so nothing chosen here lies inside a
// book and nothing is saved into one.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A folder with a book extension, or any folder that holds "project.xml".
bool IsBookFolder(const QString &path);
// The outermost book folder that holds Path (Path itself left out); empty
// when Path lies in no book.
QString EnclosingBook(const QString &path);
// Folder, or, when it is a book or lies in one, the folder that holds that
// book.
QString OutsideBooks(const QString &folder);

// One existing file, or a package with one of Suffixes (any file when
// Suffixes is empty), with "Open" on the button. Filter as the file dialogs
// write it ("Word documents (*.docx)"); empty gives one made of Suffixes.
// The panel stands over Parent, or the active window without one, and
// starts in InitialDir (the home folder when that is empty), or beside the
// book it lies in. True with the chosen path; false with Path empty when
// the writer cancelled.
bool ChooseItem(QWidget *parent, const QString &title, const QString &initialDir, const QString &filter,
                const QStringList &suffixes, QString &path);

// A save panel proposing ProposedName. A name typed without one of Suffixes
// gets DefaultSuffix. A book is named, never entered; a place inside a book
// is refused. When AskBeforeReplacing, an existing file is replaced only
// after the writer said so, and the panel stays up otherwise; else the
// caller asks its own questions about a name that is taken.
bool ChooseSaveItem(QWidget *parent, const QString &title, const QString &initialDir, const QString &filter,
                    const QStringList &suffixes, const QString &defaultSuffix, const QString &proposedName,
                    bool askBeforeReplacing, QString &path);
