// The boxes, questions, file choices and the system viewer that the
// publishing windows use, behind one set of hooks. The program keeps the
// standard Qt dialogs; tests put answers of their own in their place, so that
// the windows can be driven without a person at the keyboard.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QWidget;

// Named apart from the main window's own kinds of box, which the program links too.
enum class TPublishBoxKind { Plain, Information, Error };

// What a save dialog is opened with.
struct TSaveRequest
{
    QString Title;
    QString Folder;         // initial folder
    QString FileName;       // proposed name, without folder
    QString Filter;         // "Word document (*.docx)"
    QString DefaultSuffix;  // "docx"
};

struct TPublishDialogs
{
    std::function<void(QWidget *parent, TPublishBoxKind kind, const QString &text)> Message;
    // Yes (True) or No.
    std::function<bool(QWidget *parent, const QString &text)> Confirm;
    // Value comes in as the proposed text and goes out as the answer; False
    // when cancelled.
    std::function<bool(QWidget *parent, const QString &title, const QString &prompt, QString &value)> InputText;
    // An existing file; False when cancelled.
    std::function<bool(QWidget *parent, const QString &title, const QString &filter, QString &path)> OpenFile;
    // The standard dialog asks before an existing file is replaced and never
    // lets the file go inside a book folder.
    std::function<bool(QWidget *parent, const TSaveRequest &request, QString &path)> SaveFile;
    // Opens a document in the system's default application.
    std::function<bool(const QString &path)> OpenDocument;
};

// The hooks in use; tests assign their own members.
TPublishDialogs &PublishDialogs();
// Back to the standard dialogs.
void ResetPublishDialogs();

void ShowMessage(QWidget *parent, const QString &text);
void ShowInformation(QWidget *parent, const QString &text);
void ShowError(QWidget *parent, const QString &text);

// The writer's sentence of an error of any layer.
QString ErrorText(const std::exception &e);

// The hourglass cursor for as long as the object lives.
class TBusyCursor
{
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;

    // The normal cursor again before the object goes, for a box shown while
    // the work is still in hand.
    void Release();

private:
    bool FActive = true;
};
