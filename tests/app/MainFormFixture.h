// What the main window's tests share: a seam that answers for the writer
// and records what the window asked and said, and a fixture that points the
// settings and the Documents folder at a fresh temporary folder, makes
// books there and runs the real window on them.
#pragma once

#include "MainUnit.h"
#include "StartUnit.h"
#include "nvDocxImport.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>

// Readable strings in failure reports.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class TFakeDialogs : public TMainDialogs
{
public:
    struct Box {
        TBoxKind Kind;
        QString Text;
    };
    QList<Box> Messages;
    QStringList Questions;
    // Answers to questions in order; No once they run out.
    QList<bool> Answers;
    // Names the save, open and folder dialogs return in order; a cancel
    // once they run out.
    QStringList SavePaths;
    QStringList OpenPaths;
    QStringList FolderPaths;
    QStringList BookPaths;
    QList<TFileRequest> SaveRequests;
    QStringList BookPrompts;
    // The folder every file dialog and panel was asked to start in.
    QStringList StartFolders;
    std::optional<TDocxImportOptions> Docx;
    QList<QPair<QString, QStringList>> Started;
    bool StartSucceeds = true;
    QStringList Urls;
    bool UrlsOpen = true;
    std::function<void(QWidget *)> OnModal;
    // Called before each question is answered (a test may act meanwhile).
    std::function<void(const QString &)> OnQuestion;

    void Message(QWidget *, TBoxKind kind, const QString &text) override { Messages.append({kind, text}); }
    bool Question(QWidget *, TBoxKind, const QString &text, bool) override
    {
        Questions.append(text);
        if (OnQuestion)
            OnQuestion(text);
        return Answers.isEmpty() ? false : Answers.takeFirst();
    }
    bool SaveFile(QWidget *, const TFileRequest &request, QString &path) override
    {
        SaveRequests.append(request);
        StartFolders.append(request.StartFolder);
        if (SavePaths.isEmpty())
            return false;
        path = SavePaths.takeFirst();
        return true;
    }
    // Called while the open dialog is up (a test may act meanwhile).
    std::function<void()> OnOpenFile;
    bool OpenFile(QWidget *, const TFileRequest &request, QString &path) override
    {
        StartFolders.append(request.StartFolder);
        OpenRequests.append(request);
        if (OnOpenFile)
            OnOpenFile();
        return Take(OpenPaths, path);
    }
    // The lists the several-files dialog returns in order; a cancel once
    // they run out.
    QList<QStringList> OpenLists;
    QList<TFileRequest> OpenRequests;
    bool OpenFiles(QWidget *, const TFileRequest &request, QStringList &paths) override
    {
        StartFolders.append(request.StartFolder);
        OpenRequests.append(request);
        if (OpenLists.isEmpty())
            return false;
        paths = OpenLists.takeFirst();
        return true;
    }
    // Texts typed into the text questions in order; a cancel once they run
    // out. Asked records "caption|prompt|preset value".
    QStringList TextAnswers;
    QStringList Asked;
    bool AskText(QWidget *, const QString &caption, const QString &prompt, QString &value) override
    {
        Asked.append(caption + QLatin1Char('|') + prompt + QLatin1Char('|') + value);
        return Take(TextAnswers, value);
    }
    // Questions with buttons of their own take their answers from Answers
    // too; Choices records "caption|text|first button|second button".
    QStringList Choices;
    bool Choose(QWidget *, TBoxKind, const QString &caption, const QString &text, const QString &yes,
                const QString &no) override
    {
        Choices.append(caption + QLatin1Char('|') + text + QLatin1Char('|') + yes + QLatin1Char('|') + no);
        Questions.append(text);
        if (OnQuestion)
            OnQuestion(text);
        return Answers.isEmpty() ? false : Answers.takeFirst();
    }
    bool ChooseFolder(QWidget *, const TFileRequest &request, QString &path) override
    {
        StartFolders.append(request.StartFolder);
        return Take(FolderPaths, path);
    }
    bool ChooseBook(const QString &prompt, const QString &startFolder, QString &path, const QString &) override
    {
        BookPrompts.append(prompt);
        StartFolders.append(startFolder);
        return Take(BookPaths, path);
    }
    bool DocxImportOptions(QWidget *, TDocxImportOptions &options) override
    {
        if (!Docx)
            return false;
        options = *Docx;
        return true;
    }
    void RunModal(QWidget *window) override
    {
        if (OnModal)
            OnModal(window);
    }
    bool StartProcess(const QString &program, const QStringList &arguments, QString &error) override
    {
        Started.append({program, arguments});
        if (!StartSucceeds)
            error = QStringLiteral("no such program");
        return StartSucceeds;
    }
    bool OpenUrl(const QString &url) override
    {
        Urls.append(url);
        return UrlsOpen;
    }

    QString LastMessage() const { return Messages.isEmpty() ? QString() : Messages.constLast().Text; }

private:
    static bool Take(QStringList &list, QString &path)
    {
        if (list.isEmpty())
            return false;
        path = list.takeFirst();
        return true;
    }
};

// The same seam with the program's own file dialogs and panels, for tests
// that play the writer in them; boxes and questions are still answered
// here.
class TPanelDialogs : public TFakeDialogs
{
public:
    bool SaveFile(QWidget *parent, const TFileRequest &request, QString &path) override
    {
        SaveRequests.append(request);
        StartFolders.append(request.StartFolder);
        return TMainDialogs::SaveFile(parent, request, path);
    }
    bool OpenFile(QWidget *parent, const TFileRequest &request, QString &path) override
    {
        StartFolders.append(request.StartFolder);
        return TMainDialogs::OpenFile(parent, request, path);
    }
    bool ChooseBook(const QString &prompt, const QString &startFolder, QString &path,
                    const QString &extension) override
    {
        BookPrompts.append(prompt);
        StartFolders.append(startFolder);
        return TMainDialogs::ChooseBook(prompt, startFolder, path, extension);
    }
};

class MainFormTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    TFakeDialogs *Dialogs = nullptr;
    std::unique_ptr<TMainForm> Form;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetSettingsFolderForTesting(Dir.filePath(QStringLiteral("settings")));
        SetDocumentsFolderForTesting(Dir.filePath(QStringLiteral("docs")));
        QDir().mkpath(Dir.filePath(QStringLiteral("docs")));
    }

    void TearDown() override
    {
        Form.reset();
        SetSettingsFolderForTesting(QString());
        SetDocumentsFolderForTesting(QString());
    }

    // A window that makes its start-up choice only when a test asks for it;
    // with Panels, the program's own file dialogs come up.
    TMainForm *MakeForm(const QStringList &arguments = {QStringLiteral("amblet"), QStringLiteral("--new-window")},
                        bool panels = false)
    {
        std::unique_ptr<TFakeDialogs> dialogs =
            panels ? std::make_unique<TPanelDialogs>() : std::make_unique<TFakeDialogs>();
        Dialogs = dialogs.get();
        Form = std::make_unique<TMainForm>(std::move(dialogs));
        Form->Arguments = arguments;
        Form->PendingOpenTimer->stop();
        Form->resize(1100, 720);
        QCoreApplication::processEvents();
        return Form.get();
    }

    // A saved book in the temporary folder; Fill adds its items.
    QString MakeBook(const QString &name, const std::function<void(TNvProject &)> &fill = {})
    {
        const QString path = Dir.filePath(name + QStringLiteral(".tmblproj"));
        TNvProject book;
        book.SetTitle(name);
        if (fill)
            fill(book);
        else
            book.AddChapter(QStringLiteral("Chapter 1"), -1)->AddScene(QStringLiteral("Scene 1"), -1);
        book.SaveAs(path);
        return path;
    }

    // A form with the book open and its backups off unless asked for.
    TMainForm *OpenForm(const QString &path, bool backupOnOpen = false)
    {
        TMainForm *form = Form ? Form.get() : MakeForm();
        form->Settings->BackupOnOpen = backupOnOpen;
        form->OpenBook(path);
        return form;
    }

    static TNvNode *Child(TNvNode *node, int i) { return node->GetChild(i); }

    // Changes the stored settings as a previous session would have left
    // them.
    static void StoreSettings(const std::function<void(TAppSettings &)> &change)
    {
        TAppSettings s;
        s.Load();
        change(s);
        s.Save();
    }

    QStringList BackupsIn(const QString &folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files);
    }

    QString BackupFolder() const { return Dir.filePath(QStringLiteral("docs/Amblet Backups")); }

    // Changes a book file behind the window's back.
    static void TouchOutside(const QString &file, const QByteArray &data = "changed elsewhere\n")
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    static void Spin(int ms = 0)
    {
        if (ms > 0)
            QTest::qWait(ms);
        QCoreApplication::processEvents();
    }

    // Shows the window as the active one, so that its keys reach its menus.
    static void ShowActive(TMainForm *form)
    {
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        Spin();
    }

    // Shows the node and gives the Scene editor the focus with this
    // selection (in characters).
    static void SelectInScene(TMainForm *form, TNvNode *node, int start, int length)
    {
        form->RebuildTree(node);
        form->SceneMemo->setFocus();
        Spin();
        form->SceneMemo->SelectAfterEdit(start, length);
    }
};
