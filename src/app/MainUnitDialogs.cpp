// The window's seam to the writer and the desktop: message boxes, file
// dialogs, the open panel, another process and the browser, as the program
// shows them. Tests put their own answers in its place.
#include "MainUnit.h"

#include "DialogBoxes.h"
#include "MacOpenBook.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace {

// Turns each request from the window into a modal Qt dialog, a detached process or a browser call,
// and hands the outcome back as a return value, with any chosen text or path in an out-parameter.
// The methods share no fields, so they can be called in any order. What differs is the
// out-parameter after a cancel: some methods leave it alone, while the folder chooser empties it.
QMessageBox::Icon IconOf(TBoxKind kind)
{
    // There is no default case: bkInfo and any value not listed both reach the Information icon
    // after the switch.
    switch (kind) {
    case bkWarning:
        return QMessageBox::Warning;
    case bkError:
        return QMessageBox::Critical;
    case bkConfirm:
        return QMessageBox::Question;
    case bkInfo:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void TMainDialogs::Message(QWidget *parent, TBoxKind kind, const QString &text)
{
    QMessageBox box(IconOf(kind), QStringLiteral("Amblet"), text, QMessageBox::Ok, parent);
    box.exec();
}

bool TMainDialogs::Question(QWidget *parent, TBoxKind kind, const QString &text, bool yesIsDefault)
{
    QMessageBox box(IconOf(kind), QStringLiteral("Amblet"), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    // Escape counts as No even when Yes is the default button, so dismissing the box never agrees
    // to anything.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Both keep book folders closed, so that nothing is ever chosen inside one.
bool TMainDialogs::SaveFile(QWidget *, const TFileRequest &request, QString &path)
{
    return ChooseSaveName(request.Title, request.StartFolder, request.Filter, request.DefaultExt, request.FileName, path);
}

bool TMainDialogs::OpenFile(QWidget *, const TFileRequest &request, QString &path)
{
    return ChooseFile(request.Title, request.StartFolder, request.Filter, request.DefaultExt, path);
}

bool TMainDialogs::OpenFiles(QWidget *parent, const TFileRequest &request, QStringList &paths)
{
    QFileDialog dialog(parent, request.Title, request.StartFolder, request.Filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The list is replaced only after the dialog is accepted, so a cancel leaves the caller's
    // paths as they were.
    paths = dialog.selectedFiles();
    return !paths.isEmpty();
}

bool TMainDialogs::AskText(QWidget *parent, const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    // The old value is offered as the starting text. A cancel yields an empty string here, just as
    // an accepted empty answer does, so only ok tells the two apart and decides whether value is
    // overwritten.
    const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}

bool TMainDialogs::Choose(QWidget *parent, TBoxKind kind, const QString &caption, const QString &text,
                          const QString &yesCaption, const QString &noCaption)
{
    return AskBox(parent, IconOf(kind), caption, text, yesCaption, noCaption, false);
}

bool TMainDialogs::ChooseFolder(QWidget *parent, const TFileRequest &request, QString &path)
{
    // Unlike AskText, this writes path before the outcome is known: a cancel returns false and
    // leaves path empty.
    path = QFileDialog::getExistingDirectory(parent, request.Title, request.StartFolder);
    return !path.isEmpty();
}

bool TMainDialogs::ChooseBook(const QString &prompt, const QString &startFolder, QString &path,
                              const QString &extension)
{
    // The leading :: selects the free function. Without it the name would find this method, which
    // would call itself without end.
    return ::ChooseBook(prompt, startFolder, path, extension);
}

void TMainDialogs::RunModal(QWidget *window)
{
    // The cast gives null for a null pointer or a widget that is not a QDialog, and then nothing
    // is run.
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->exec();
}

bool TMainDialogs::StartProcess(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A detached child outlives both this local QProcess and the program. True means only that it
    // started, not how it ended, and error is written only on failure.
    if (process.startDetached())
        return true;
    error = process.errorString();
    return false;
}

bool TMainDialogs::OpenUrl(const QString &url)
{
    // fromUserInput also accepts text without a scheme, so a bare host name still becomes a web
    // address.
    return QDesktopServices::openUrl(QUrl::fromUserInput(url));
}
