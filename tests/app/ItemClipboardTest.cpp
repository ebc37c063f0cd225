// Copy Item and Paste Item: an Overview item with everything in it carried
// on the clipboard within a window and between windows, the data the paste
// refuses, and the paste with an undo step that drops from other windows use.
#include "ItemClipboard.h"
#include "ItemCommands.h"
#include "ItemFixture.h"
#include "nvReplaceHistory.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Fixture for copying between windows: the base fixture has one window, and OpenOther() adds a
// second with a book of its own. Both live in this process and share its clipboard, so what one
// window copies the other can paste.
class ClipboardTest : public ItemTest
{
protected:
    void TearDown() override
    {
        // The second window goes before the base fixture takes down what it set up. The clipboard
        // belongs to the whole process, so it is emptied too; an item left there would still be
        // found by the next test.
        Other.reset();
        QGuiApplication::clipboard()->clear();
        ItemTest::TearDown();
    }

    std::unique_ptr<TMainForm> Other;
    // Not owned: it points at the dialogs handed to Other, so it is null until OpenOther() has run
    // and must not be used once Other is gone.
    TFakeDialogs *OtherDialogs = nullptr;

    // A second window of this process with a book of its own.
    TMainForm *OpenOther()
    {
        const QString path = MakeBook(QStringLiteral("Other"), [](TNvProject &b) {
            b.AddChapter(QStringLiteral("Elsewhere"), -1)->AddScene(QStringLiteral("There"), -1);
        });
        auto dialogs = std::make_unique<TFakeDialogs>();
        OtherDialogs = dialogs.get();
        Other = std::make_unique<TMainForm>(std::move(dialogs));
        Other->PendingOpenTimer->stop();
        Other->Settings->BackupOnOpen = false;
        Other->OpenBook(path);
        Other->show();
        return Other.get();
    }
    static void SelectIn(TMainForm *f, const QString &title)
    {
        f->RebuildTree(In(*f->Project, title));
    }
    // Opens the popup as the writer would, then chooses the item.
    void FromPopup(TMainForm *f, QAction *item)
    {
        // The popup has to be open first, because opening it is when its items are enabled or
        // disabled for the current selection. Qt ignores trigger() on a disabled action, so the
        // check before it tells a refused item from one that ran without effect.
        f->TreePopup->popup(QPoint(10, 10));
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        item->trigger();
        f->TreePopup->close();
    }
    static void PutOnClipboard(const QString &format, const QByteArray &data)
    {
        // setMimeData() takes ownership of the object, so it is allocated here and not deleted.
        auto *mime = new QMimeData;
        mime->setData(format, data);
        QGuiApplication::clipboard()->setMimeData(mime);
    }
};

TEST_F(ClipboardTest, AnItemIsCopiedWithEverythingInItAndPastedWhereTheTargetSays)
{
    TMainForm *f = Open([](TNvProject &b) {
        TNvNode *arrival = In(b, QStringLiteral("Arrival"));
        arrival->SetText(QStringLiteral("<- The boat came in."));
        arrival->SetNotes(QStringLiteral("Grey weather."));
        arrival->SetColourFlag(3);
    });
    Select(QStringLiteral("Arrival"));
    FromPopup(f, f->CopyOverviewItem);
    EXPECT_EQ(Status(), QStringLiteral("Copied \"Arrival\""));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/x-amblet-item-v1")));

    // The rows run one after another in the same book, but each pastes under a different parent,
    // so no row shifts another's index. Hill holds one scene, so the copy lands at 1; Inn stands
    // at 1 in Harbour, so the copy beside it gets 2. The kind comes from the place: the copied
    // scene arrives as nkNote under Research Notes and in the Places folder.
    struct Row {
        const char *target;
        const char *parent;
        int index;
        TNvNodeKind kind;
    } table[] = {
        {"Hill", "Hill", 1, nkScene},              // into a chapter, at its end
        {"Inn", "Harbour", 2, nkScene},            // beside a scene
        {"Research Notes", "Research Notes", 2, nkNote}, // among notes a scene becomes a note
        {"Quay", "Places", 1, nkNote},
    };
    QStringList ids;
    for (const Row &row : table) {
        Select(QString::fromLatin1(row.target));
        FromPopup(f, f->PasteOverviewItem);
        TNvNode *pasted = f->SelectedNode();
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(pasted->Title, QStringLiteral("Arrival"));
        EXPECT_EQ(NodeCaptionOf(pasted->Parent()), QString::fromLatin1(row.parent)) << row.target;
        EXPECT_EQ(pasted->IndexInParent(), row.index) << row.target;
        EXPECT_EQ(pasted->Kind, row.kind);
        // The original is reached by position, since by now more than one item is called Arrival.
        // The copy must have an Id of its own, or two items of one book would share it.
        EXPECT_NE(pasted->Id, N(QStringLiteral("Harbour"))->GetChild(0)->Id);
        EXPECT_EQ(pasted->Text(), QStringLiteral("<- The boat came in."));
        EXPECT_EQ(pasted->ColourFlag, 3) << "a flag stays within one book";
        EXPECT_EQ(Status(), QStringLiteral("Copied into this book: \"Arrival\""));
        ids << pasted->Id;
    }
    std::unique_ptr<TNvProject> disk = Disk();
    for (const QString &id : ids) {
        const TNvNode *saved = disk->FindById(id);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->Notes, QStringLiteral("Grey weather."));
    }
}

TEST_F(ClipboardTest, ItemsGoBetweenTwoWindowsWithoutTheirFlags)
{
    TMainForm *f = Open([](TNvProject &b) { In(b, QStringLiteral("Harbour"))->SetColourFlag(2); });
    f->Project->AddPicture(QStringLiteral("Map"), Picture(QStringLiteral("map.png"), QSize(30, 20), Qt::red), -1,
                           N(QStringLiteral("Hill")));
    ASSERT_TRUE(f->SaveNow(false));
    // The picture was added to the project directly, which the tree knows nothing of; without the
    // rebuild there would be no row for Map to select later.
    f->RebuildTree(nullptr);
    TMainForm *other = OpenOther();
    Select(QStringLiteral("Harbour"));
    f->CopyOverviewItemClick();
    SelectIn(other, QStringLiteral("Story"));
    other->PasteOverviewItemClick();
    TNvNode *chapter = other->SelectedNode();
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(Outline(chapter), QStringLiteral("Harbour(Arrival,Inn,Night)"));
    EXPECT_EQ(chapter->Parent(), other->Project->RootNode);
    // Harbour has flag 2 in its own book and arrives with 0, whereas the paste within one book
    // kept its 3.
    EXPECT_EQ(chapter->ColourFlag, 0);
    EXPECT_TRUE(OtherDialogs->Messages.isEmpty());

    // A picture takes its bytes along.
    Select(QStringLiteral("Map"));
    f->CopyOverviewItemClick();
    SelectIn(other, QStringLiteral("There"));
    other->PasteOverviewItemClick();
    TNvNode *map = other->SelectedNode();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Kind, nkPicture);
    // Reading a pixel from the pasted item's own file shows that the picture's contents came over
    // and not just its name. The path check after it makes sure the file lies in the second book,
    // which then doesn't depend on the first.
    EXPECT_EQ(QImage(map->ImageFile()).pixelColor(1, 1), QColor(Qt::red));
    EXPECT_TRUE(map->ImageFile().startsWith(other->Project->Folder));

    // The source book is as it was.
    EXPECT_EQ(Outline(f->Project->RootNode), QStringLiteral("Story(Harbour(Arrival,Inn,Night),Book Two,Hill(Climb,Map))"));
    EXPECT_EQ(N(QStringLiteral("Harbour"))->ColourFlag, 2);
}

TEST_F(ClipboardTest, PasteRefusesWhatIsNoItemAndLeavesTheBookAsItWas)
{
    TMainForm *f = Open();
    QByteArray good;
    f->Project->CopyItemToStream(N(QStringLiteral("Arrival")), good);
    // The first three rows lack the program's own format on the clipboard and get the same advice
    // to copy something first. The other four carry that format with contents that fail in
    // different ways. The length 12 of the other program's stream is given explicitly, 4 bytes and
    // 8 letters, because its zero bytes would otherwise end the string early.
    struct Row {
        const char *what;
        std::function<void()> clipboard;
        QString message;
    } table[] = {
        {"plain text", [] { QGuiApplication::clipboard()->setText(QStringLiteral("Just words")); },
         QStringLiteral("Copy an item from the Overview first.")},
        {"nothing", [] { QGuiApplication::clipboard()->clear(); }, QStringLiteral("Copy an item from the Overview first.")},
        {"another program's data", [] { PutOnClipboard(QStringLiteral("application/x-other-item"), "TMBITEM4"); },
         QStringLiteral("Copy an item from the Overview first.")},
        {"foreign bytes", [] { PutOnClipboard(ItemClipboardFormat(), "<html>not ours</html>"); },
         QStringLiteral("Invalid or incomplete copied item.")},
        {"another program's stream", [] { PutOnClipboard(ItemClipboardFormat(), QByteArray("\x08\0\0\0OTHERTYP", 12)); },
         QStringLiteral("This is not an Amblet item.")},
        {"a cut-off stream", [&] { PutOnClipboard(ItemClipboardFormat(), good.left(good.size() / 2)); },
         QStringLiteral("Invalid or incomplete copied item.")},
        {"bytes after the item", [&] { PutOnClipboard(ItemClipboardFormat(), good + "tail"); },
         QStringLiteral("Unexpected data after the copied item.")},
    };
    Select(QStringLiteral("Hill"));
    const QString before = Outline(f->Project->RootNode) + Outline(f->Project->ResearchNode);
    for (const Row &row : table) {
        row.clipboard();
        Dialogs->Messages.clear();
        f->PasteOverviewItemClick();
        ASSERT_EQ(Dialogs->Messages.size(), 1) << row.what;
        EXPECT_EQ(Dialogs->Messages[0].Kind, bkError);
        EXPECT_EQ(Dialogs->Messages[0].Text.toStdString(),
                  (QStringLiteral("Could not paste the item:\n") + row.message).toStdString())
            << row.what;
        EXPECT_EQ(Outline(f->Project->RootNode) + Outline(f->Project->ResearchNode), before) << row.what;
        EXPECT_EQ(SelectedTitle(), QStringLiteral("Hill"));
    }
    // A refused paste must not leave picture files behind either, which the outlines would not
    // show.
    EXPECT_TRUE(QDir(Book + QStringLiteral("/pictures")).entryList(QDir::Files).isEmpty());
}

TEST_F(ClipboardTest, CopyAndPasteAreOfferedBySelectionAndWriteState)
{
    TMainForm *f = Open();
    auto offered = [f](QAction *item) {
        f->TreePopup->popup(QPoint(10, 10));
        const bool enabled = item->isEnabled();
        f->TreePopup->close();
        return enabled;
    };
    // Both commands want exactly one selected row. Copy also depends on the kind: chapter, scene,
    // folder and note can be copied, while a part, a person and Story itself cannot, though they
    // can be pasted at. Nothing has been copied in this test so far, so Paste is offered by the
    // selection without regard to the clipboard.
    struct Row {
        QStringList selected;
        bool copy;
        bool paste;
    } table[] = {
        {{"Harbour"}, true, true},   {{"Arrival"}, true, true}, {{"Places"}, true, true},
        {{"Weather"}, true, true},   {{"Book Two"}, false, true}, {{"Ann Lee"}, false, true},
        {{"Story"}, false, true},    {{"Arrival", "Inn"}, false, false},
    };
    for (const Row &row : table) {
        Select(row.selected[0]);
        for (qsizetype i = 1; i < row.selected.size(); ++i)
            SelectAlso(row.selected[i]);
        EXPECT_EQ(offered(f->CopyOverviewItem), row.copy) << row.selected.join(',').toStdString();
        EXPECT_EQ(offered(f->PasteOverviewItem), row.paste) << row.selected.join(',').toStdString();
    }
    // A locked book can be copied from, not pasted into.
    Select(QStringLiteral("Arrival"));
    f->CopyOverviewItemClick();
    f->Project->BookLocked = true;
    EXPECT_TRUE(offered(f->CopyOverviewItem));
    EXPECT_FALSE(offered(f->PasteOverviewItem));
    // Called directly, past the disabled menu item: the handler has to refuse by itself. Harbour
    // keeps its three scenes, and no message appears.
    f->PasteOverviewItemClick();
    EXPECT_EQ(f->Project->RootNode->GetChild(0)->GetChildCount(), 3);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    // Nor can anything be copied once saving is paused.
    f->Project->BookLocked = false;
    f->Project->SavingSuspended = true;
    EXPECT_FALSE(offered(f->CopyOverviewItem));
}

TEST_F(ClipboardTest, APasteWithItsUndoStepIsUndoneAndRedoneFromTheEditMenu)
{
    TMainForm *f = Open();
    TMainForm *other = OpenOther();
    QByteArray stream;
    other->Project->CopyItemsToStream({In(*other->Project, QStringLiteral("Elsewhere"))}, stream);
    QList<TNvNode *> added;
    std::unique_ptr<TOverviewCopyStep> step;
    TNvNode *first = PasteTransfer(*f->Project, stream, N(QStringLiteral("Hill")), nkChapter, true, added, &step);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(added, QList<TNvNode *>({first}));
    EXPECT_EQ(first->IndexInParent(), 3) << "after the chapter it was dropped on";
    EXPECT_EQ(step->PastedIds, QStringList({first->Id}));
    // The window takes over the step as a plain pointer; release() keeps the unique_ptr from
    // deleting it at the end of the test as well.
    f->ReplacementMade(step.release());
    f->RebuildTree(first);
    f->Tree->setFocus();

    f->UndoItem->trigger();
    EXPECT_EQ(N(QStringLiteral("Elsewhere")), nullptr);
    EXPECT_EQ(SelectedTitle(), QStringLiteral("Story"));
    f->RedoItem->setVisible(true);
    f->RedoItem->trigger();
    ASSERT_NE(N(QStringLiteral("Elsewhere")), nullptr);
    EXPECT_EQ(Outline(N(QStringLiteral("Elsewhere"))), QStringLiteral("Elsewhere(There)"));
    EXPECT_NE(In(*Disk(), QStringLiteral("There")), nullptr);

    // Without a step asked for, none is made.
    TMainForm *again = Open();
    std::unique_ptr<TOverviewCopyStep> none;
    PasteTransfer(*again->Project, stream, again->Project->RootNode, nkRoot, false, added);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Outline(N(QStringLiteral("Elsewhere"))), QStringLiteral("Elsewhere(There)"));
}

} // namespace

namespace {

// Two processes of the program on one display of their own, so that the
// clipboard between them is the system's.
class ProcessClipboardTest : public ItemTest
{
protected:
    QProcess Display;
    QString DisplayName;

    void SetUp() override
    {
        ItemTest::SetUp();
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        // A missing Xvfb fails the test instead of skipping it. A fatal failure in SetUp keeps the
        // test body from running, but TearDown still does.
        ASSERT_FALSE(xvfb.isEmpty()) << "scripts/install-deps installs xvfb";
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output once it is ready, so test runs side by side don't fight over a number. A
        // line of 99, say, becomes the display name :99.
        Display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x1024x24")});
        ASSERT_TRUE(Display.waitForStarted(5000));
        ASSERT_TRUE(WaitForLine(Display, 10000));
        DisplayName = QLatin1Char(':') + QString::fromLatin1(Display.readLine().trimmed());
    }
    void TearDown() override
    {
        Display.terminate();
        Display.waitForFinished(5000);
        ItemTest::TearDown();
    }

    // Waits until a whole line has arrived or the time is up. Data may come in pieces, so it asks
    // for canReadLine() rather than for any bytes at all, and looks again at least every tenth of
    // a second.
    static bool WaitForLine(QProcess &p, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!p.canReadLine() && clock.elapsed() < ms)
            p.waitForReadyRead(100);
        return p.canReadLine();
    }
    void StartWindow(QProcess &p, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), DisplayName);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/app_item_clipboard"), arguments);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
};

TEST_F(ProcessClipboardTest, AnItemCopiedInOneProcessIsPastedInAnother)
{
    const QString source = MakeBook(QStringLiteral("Source"), [](TNvProject &b) {
        TNvNode *scene = b.AddChapter(QStringLiteral("Harbour"), -1)->AddScene(QStringLiteral("Arrival"), -1);
        scene->SetText(QStringLiteral("<- The boat came in."));
        scene->SetColourFlag(3);
    });
    const QString target = MakeBook(QStringLiteral("Target"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("Elsewhere"), -1)->AddScene(QStringLiteral("There"), -1);
    });
    QProcess copier;
    StartWindow(copier, {QStringLiteral("copy"), source, QStringLiteral("Arrival")});
    ASSERT_TRUE(WaitForLine(copier, 20000)) << copier.readAllStandardError().toStdString();
    // The copying process must stay alive from here: under X11 the clipboard's owner hands out the
    // data when asked, so with its exit the item could be gone before the paste.
    ASSERT_EQ(copier.readLine().trimmed(), QByteArray("copied"));

    QProcess paster;
    StartWindow(paster, {QStringLiteral("paste"), target, QStringLiteral("Elsewhere")});
    ASSERT_TRUE(paster.waitForFinished(20000));
    const QByteArray said = paster.readAllStandardOutput();
    EXPECT_EQ(said, QByteArray("status: Copied into this book: \"Arrival\"\npasted\n"));
    copier.closeWriteChannel();
    EXPECT_TRUE(copier.waitForFinished(10000));

    TNvProject book;
    book.LoadFromFolder(target, {});
    TNvNode *chapter = book.RootNode->GetChild(0);
    ASSERT_EQ(chapter->GetChildCount(), 2);
    const TNvNode *pasted = chapter->GetChild(1);
    EXPECT_EQ(pasted->Title, QStringLiteral("Arrival"));
    EXPECT_EQ(pasted->Text(), QStringLiteral("<- The boat came in."));
    EXPECT_EQ(pasted->ColourFlag, 0) << "flags stay in their own book";
}

} // namespace
