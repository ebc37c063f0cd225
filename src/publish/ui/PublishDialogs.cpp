/*
 * Sends boxes, questions, file choices and document opening through one replaceable set of
 * functions, which starts with the Qt versions that Standard() collects. The Show functions look
 * their hook up on every call, so a replaced member takes effect at once. TBusyCursor stands apart
 * from the hooks and pairs one cursor override with one restore.
 */
#include "PublishDialogs.h"

#include "Exceptions.h"
#include "ItemPanel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

void StandardMessage(QWidget *parent, TPublishBoxKind kind, const QString &text)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Amblet"));
    box.setText(text);
    box.setIcon(kind == TPublishBoxKind::Error         ? QMessageBox::Critical
                : kind == TPublishBoxKind::Information ? QMessageBox::Information
                                                : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool StandardConfirm(QWidget *parent, const QString &text)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Amblet"));
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    // Only Yes gives true, so closing the box counts as No.
    return box.exec() == QMessageBox::Yes;
}

bool StandardInput(QWidget *parent, const QString &title, const QString &prompt, QString &value)
{
    bool ok = false;
    // On Cancel the value stays as it came in. An empty text confirmed with OK is still an answer:
    // true, with value empty.
    const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}

bool StandardOpen(QWidget *parent, const QString &title, const QString &filter, QString &path)
{
    path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    // Unlike the text question, a cancelled choice empties path.
    return !path.isEmpty();
}

// The panel never enters a book folder, so an export never lands inside a
// book, and it asks before an existing file is replaced.
bool StandardSave(QWidget *parent, const TSaveRequest &request, QString &path)
{
    return ChooseSaveItem(parent, request.Title, request.Folder, request.Filter, {request.DefaultSuffix},
                          request.DefaultSuffix, request.FileName, true, path);
}

bool StandardOpenDocument(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

TPublishDialogs Standard()
{
    TPublishDialogs d;
    d.Message = StandardMessage;
    d.Confirm = StandardConfirm;
    d.InputText = StandardInput;
    d.OpenFile = StandardOpen;
    d.SaveFile = StandardSave;
    d.OpenDocument = StandardOpenDocument;
    return d;
}

} // namespace

TPublishDialogs &PublishDialogs()
{
    // Built on first use and kept until the program ends. ResetPublishDialogs assigns into this
    // same object, so references already held see the standard hooks again.
    static TPublishDialogs dialogs = Standard();
    return dialogs;
}

void ResetPublishDialogs() { PublishDialogs() = Standard(); }

void ShowMessage(QWidget *parent, const QString &text) { PublishDialogs().Message(parent, TPublishBoxKind::Plain, text); }

void ShowInformation(QWidget *parent, const QString &text)
{
    PublishDialogs().Message(parent, TPublishBoxKind::Information, text);
}

void ShowError(QWidget *parent, const QString &text) { PublishDialogs().Message(parent, TPublishBoxKind::Error, text); }

QString ErrorText(const std::exception &e)
{
    // The cast needs the error passed by reference; other exceptions have their text read as
    // UTF-8.
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TBusyCursor::~TBusyCursor() { Release(); }

void TBusyCursor::Release()
{
    // Qt stacks override cursors, so a second restore would take away the cursor of an outer
    // TBusyCursor.
    if (!FActive)
        return;
    FActive = false;
    QApplication::restoreOverrideCursor();
}
