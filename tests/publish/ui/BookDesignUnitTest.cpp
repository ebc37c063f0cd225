// The Book Design window: its controls and what they set in the copy of the
// options, the chapters it offers, what its preview and foot say, and when
// ChooseBookDesign hands the design back.
#include "BookDesignUnit.h"

#include "MacBookPreview.h"
#include "PublishUiTestSupport.h"
#include "WebTestSupport.h"
#include "nvProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Shared setup for the tests below: a small book held in memory, a temporary folder and at most
// one open form. The form is declared last, so it is destroyed first, while the book it was
// initialised with still exists. Keep that order when adding members.
struct DesignFixture : ::testing::Test {
    TNvProject book;
    QTemporaryDir dir;
    uitest::FakeDialogs dialogs;
    TNvNode *one = nullptr, *two = nullptr, *three = nullptr;
    std::unique_ptr<TBookDesignForm> form;

    void SetUp() override
    {
        book.Title = QStringLiteral("Book");
        book.Folder = dir.path();
        one = book.AddChapter(QStringLiteral("One"), -1);
        // The chapters carry different texts so that a test can tell from the preview page which
        // chapter is shown. This one also holds a scene break, and the part added next sits
        // between the first and second chapters, where the chooser has to pass over it.
        one->AddScene(QStringLiteral("a"), -1)->SetText(QStringLiteral("First.\n***\nSecond."));
        book.AddPart(QStringLiteral("Part"), -1);
        two = book.AddChapter(QStringLiteral("Two"), -1);
        two->AddScene(QStringLiteral("b"), -1)->SetText(QStringLiteral("Third."));
        three = book.AddChapter(QStringLiteral("Three"), -1);
        three->AddScene(QStringLiteral("c"), -1)->SetText(QStringLiteral("Fourth."));
    }
    // The switch lives outside the form and would carry over into the next test. Resetting it here
    // works even when an expectation has failed, and the two tests at the end rely on finding
    // previews on.
    void TearDown() override { SetPreviewsSwitchedOff(false); }

    TNvEpubOptions Options() const { return DefaultEpubOptions(book); }

    // Replaces any form opened earlier, so a reference or widget pointer kept from a previous call
    // is dead afterwards. The form is shown by default because isVisible() is false for every
    // child of a hidden window.
    TBookDesignForm &Open(const TNvEpubOptions &options, bool show = true)
    {
        form = std::make_unique<TBookDesignForm>(nullptr);
        form->Initialise(book, options);
        if (show)
            form->show();
        return *form;
    }
    // Reads the labels in list order, so comparing the result checks the order of the chapters as
    // well as which ones are offered.
    QStringList Chapters() const
    {
        QStringList out;
        for (int i = 0; i < form->ChapterChooser->count(); ++i)
            out << form->ChapterChooser->itemText(i);
        return out;
    }
};

TEST_F(DesignFixture, ControlsStartFromTheOptionsGiven)
{
    TNvEpubOptions o = Options();
    o.Design = bdMinimalist;
    o.Ornament = eoDots;
    o.DropCaps = true;
    // The values are Spaced, ChapterStart and AfterBreak in that order. The last two differ on
    // purpose: if the form mixed up its two indent lists, the expectations on their texts below
    // would fail.
    o.Paragraphs = {false, eiFlush, eiIndent};
    SetPreviewsSwitchedOff(true);
    Open(o);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Book Design"));
    EXPECT_EQ(form->size(), QSize(860, 600));
    EXPECT_EQ(form->minimumSize(), QSize(710, 600));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(form->StyleButtons[i]->text(), BookDesignNames[i]);
        // Rows are 62 pixels apart. For the last one, i = 5, the button starts at y = 370 and the
        // sample at 356; the sample ends at 414, just above the paragraph list at 420. A taller
        // row or a seventh style would run into the lists.
        EXPECT_EQ(form->StyleButtons[i]->geometry(), QRect(16, 60 + 62 * i, 152, 28));
        EXPECT_EQ(form->Samples[i]->geometry(), QRect(172, 46 + 62 * i, 104, 58));
        EXPECT_EQ(form->StyleButtons[i]->isChecked(), i == int(bdMinimalist));
    }
    EXPECT_TRUE(form->DropCapsCheck->isChecked());
    EXPECT_EQ(form->ParagraphsList->currentText(), QStringLiteral("Indented"));
    EXPECT_EQ(form->ChapterOpeningList->currentText(), QStringLiteral("Flush left"));
    EXPECT_EQ(form->AfterBreakList->currentText(), QStringLiteral("Indented"));
    EXPECT_EQ(form->SceneBreakList->currentText(), QStringLiteral("Dots"));
    EXPECT_EQ(form->SceneBreakList->count(), 7);
    EXPECT_EQ(form->ParagraphsList->geometry(), QRect(148, 420, 132, 30));
    EXPECT_EQ(form->AfterBreakList->geometry(), QRect(148, 522, 132, 30));
    EXPECT_EQ(form->DoneButton->text(), QStringLiteral("Done"));
    EXPECT_TRUE(form->CancelButton->isVisible());
}

TEST_F(DesignFixture, EachListSetsItsFieldAndSpacingSwitchesTheIndentsOff)
{
    SetPreviewsSwitchedOff(true);
    Open(Options());
    // The list index is the enum value itself, so the entries must stay in the order of the enum.
    // The same holds for the two indent lists.
    form->SceneBreakList->setCurrentIndex(int(eoFlourish));
    form->ChapterOpeningList->setCurrentIndex(int(eiIndent));
    form->AfterBreakList->setCurrentIndex(int(eiFlush));
    form->DropCapsCheck->setChecked(true);
    EXPECT_EQ(form->Options.Ornament, eoFlourish);
    EXPECT_EQ(form->Options.Paragraphs.ChapterStart, eiIndent);
    EXPECT_EQ(form->Options.Paragraphs.AfterBreak, eiFlush);
    EXPECT_TRUE(form->Options.DropCaps);

    // Index 1 is spaced paragraphs and index 0 indented ones. Spacing rules out both indent
    // choices but has no bearing on the scene break list, which must stay usable.
    form->ParagraphsList->setCurrentIndex(1);
    EXPECT_TRUE(form->Options.Paragraphs.Spaced);
    EXPECT_FALSE(form->ChapterOpeningList->isEnabled());
    EXPECT_FALSE(form->AfterBreakList->isEnabled());
    EXPECT_TRUE(form->SceneBreakList->isEnabled());
    // Their values stay as they were.
    EXPECT_EQ(form->Options.Paragraphs.ChapterStart, eiIndent);
    // The disabled lists keep their values, so going back to indented paragraphs brings the
    // earlier choices back rather than defaults.
    EXPECT_EQ(form->Options.Paragraphs.AfterBreak, eiFlush);
    form->ParagraphsList->setCurrentIndex(0);
    EXPECT_TRUE(form->ChapterOpeningList->isEnabled());
}

TEST_F(DesignFixture, SamplesPickTheirStyleAndAllRedrawTheirFrame)
{
    SetPreviewsSwitchedOff(true);
    Open(Options());
    // Paints one sample into an image of the sample's size and returns a pixel on its left edge,
    // about halfway down, where the frame runs. Ending the painter first makes sure the drawing is
    // finished before the pixel is read.
    auto frameColour = [this](int design) {
        QImage image(104, 58, QImage::Format_RGB32);
        QPainter painter(&image);
        form->PaintSample(painter, design);
        painter.end();
        return image.pixelColor(0, 30);
    };
    const QColor silver(0xC0, 0xC0, 0xC0);
    // The default design is Classic, so its frame starts out in the highlight colour and the
    // others are silver.
    EXPECT_NE(frameColour(int(bdClassic)), silver);
    EXPECT_EQ(frameColour(int(bdBold)), silver);

    QTest::mouseClick(form->Samples[int(bdBold)], Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(form->Options.Design, bdBold);
    EXPECT_TRUE(form->StyleButtons[int(bdBold)]->isChecked());
    EXPECT_FALSE(form->StyleButtons[int(bdClassic)]->isChecked());
    // Both samples are checked after the click: the old choice has to lose its highlight as well
    // as the new one gaining it.
    EXPECT_EQ(frameColour(int(bdClassic)), silver);
    EXPECT_NE(frameColour(int(bdBold)), silver);

    form->StyleButtons[int(bdElegant)]->click();
    EXPECT_EQ(form->Options.Design, bdElegant);
}

TEST_F(DesignFixture, TheChooserOffersTheChaptersChosenForExport)
{
    SetPreviewsSwitchedOff(true);
    struct Case {
        const char *name;
        bool exportAll;
        // Titles keep the table readable; the loop below turns them into the node ids that the
        // options hold.
        QStringList chosen;  // node titles chosen by selection
        QStringList listed;
    };
    const Case cases[] = {
        {"the selection, parts never", false, {"One", "Part", "Three"}, {"One", "Three"}},
        {"everything", true, {}, {"One", "Two", "Three"}},
        {"nothing chosen", false, {"Part"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNvEpubOptions o = Options();
        o.Docx.ExportAll = c.exportAll;
        // Left on in every case, so the "everything" row also shows that ExportAll wins over a
        // selection that is empty.
        o.Docx.UseSelection = true;
        for (int i = 0; i < book.GetChapterCount(); ++i)
            if (c.chosen.contains(book.GetChapter(i)->Title))
                o.Docx.NodeIds << book.GetChapter(i)->Id;
        Open(o);
        EXPECT_EQ(Chapters(), c.listed);
        // A combo box without entries reports -1 as its current index; otherwise the form starts
        // on the first chapter, which is why Previous is disabled in each case.
        EXPECT_EQ(form->ChapterChooser->currentIndex(), c.listed.isEmpty() ? -1 : 0);
        EXPECT_FALSE(form->PreviousButton->isEnabled());
        EXPECT_EQ(form->NextButton->isEnabled(), c.listed.size() > 1);
        // With previews switched off the panel shows a message either way, but the wording
        // differs: an empty list asks for a chapter, a filled one says the preview is unavailable.
        EXPECT_EQ(form->HostPanel->text(), c.listed.isEmpty()
                                                ? QStringLiteral("Select a chapter in Export to see a preview.")
                                                : ChapterPreviewUnavailable);
    }
    // Next and Previous walk the list and stop at its ends.
    TNvEpubOptions all = Options();
    all.Docx.ExportAll = true;
    Open(all);
    form->NextButton->click();
    form->NextButton->click();
    EXPECT_EQ(form->ChapterChooser->currentIndex(), 2);
    EXPECT_FALSE(form->NextButton->isEnabled());
    // Called directly because click() does nothing on a disabled button. The method must itself
    // stop at the last chapter, index 2 here.
    form->MoveChapter(1);
    EXPECT_EQ(form->ChapterChooser->currentIndex(), 2);
    form->PreviousButton->click();
    EXPECT_EQ(form->ChapterChooser->currentIndex(), 1);
    EXPECT_TRUE(form->PreviousButton->isEnabled());
}

TEST_F(DesignFixture, TheFootSaysWhatTheReaderShouldKnow)
{
    SetPreviewsSwitchedOff(true);
    struct Case {
        const char *name;
        bool locked;
        TBookDesign design;
        TEpubOrnament ornament;
        QString sceneBreak;
        QString note;
    };
    const QString general = QStringLiteral("The appearance may vary with the reading app and reader settings.");
    // The diamond note needs the Decorative design, the default ornament and a scene break text
    // that is not empty. The three rows after the first each change one of these and fall back to
    // the general note; the last shows that a lock takes precedence over the diamonds.
    const Case cases[] = {
        {"decorative with the default ornament", false, bdDecorative, eoDefault, "***",
         "Decorative uses diamonds for EPUB scene breaks."},
        {"decorative with an empty break", false, bdDecorative, eoDefault, "", general},
        {"decorative with its own ornament", false, bdDecorative, eoDots, "***", general},
        {"another design", false, bdBold, eoDefault, "***", general},
        {"a locked book", true, bdDecorative, eoDefault, "***", "This book is locked. Preview only."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        book.BookLocked = c.locked;
        TNvEpubOptions o = Options();
        o.Design = c.design;
        o.Ornament = c.ornament;
        o.Docx.SceneBreakText = c.sceneBreak;
        Open(o);
        EXPECT_EQ(form->DetailLabel->text(), c.note);
    }
}

TEST_F(DesignFixture, ALockedBookGivesAPreviewOnly)
{
    SetPreviewsSwitchedOff(true);
    book.BookLocked = true;
    Open(Options());
    EXPECT_FALSE(form->CancelButton->isVisible());
    EXPECT_EQ(form->DoneButton->text(), QStringLiteral("Close"));
    // The casts give the list a single element type, which the loop needs because the controls are
    // of different classes.
    for (QWidget *w : {static_cast<QWidget *>(form->StyleButtons[3]), static_cast<QWidget *>(form->ParagraphsList),
                       static_cast<QWidget *>(form->SceneBreakList), static_cast<QWidget *>(form->DropCapsCheck),
                       static_cast<QWidget *>(form->ChapterOpeningList)})
        EXPECT_FALSE(w->isEnabled());
    // Samples take mouse clicks apart from the radio buttons, so a locked book has to refuse them
    // too and keep the default design.
    QTest::mouseClick(form->Samples[int(bdBold)], Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(form->Options.Design, bdClassic);
    // The chooser still works.
    EXPECT_TRUE(form->ChapterChooser->isEnabled());
}

TEST_F(DesignFixture, ChooseBookDesignAnswersOnlyForARealChange)
{
    SetPreviewsSwitchedOff(true);
    struct Case {
        const char *name;
        bool locked;
        // Runs on the open window before it is closed through Done or Cancel, as the next field
        // decides.
        std::function<void(TBookDesignForm *)> act;
        bool done;
        bool result;
    };
    const Case cases[] = {
        {"done without a change", false, [](TBookDesignForm *) {}, true, false},
        {"an ornament changed and changed back", false,
         [](TBookDesignForm *f) {
             // The answer depends on the final values compared with the first ones, not on whether
             // a control was touched, so a change that is undone counts as none.
             f->SceneBreakList->setCurrentIndex(int(eoLine));
             f->SceneBreakList->setCurrentIndex(int(eoDefault));
         },
         true, false},
        {"a new design", false, [](TBookDesignForm *f) { f->StyleButtons[int(bdElegant)]->click(); }, true, true},
        {"spaced paragraphs", false, [](TBookDesignForm *f) { f->ParagraphsList->setCurrentIndex(1); }, true, true},
        {"a change, then cancel", false, [](TBookDesignForm *f) { f->StyleButtons[int(bdBold)]->click(); }, false,
         false},
        {"a locked book", true, [](TBookDesignForm *f) { f->StyleButtons[int(bdBold)]->click(); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        book.BookLocked = c.locked;
        TNvEpubOptions o = Options();
        o.Title = QStringLiteral("Kept title");
        // Has to be set up before ChooseBookDesign, which does not return until its window closes;
        // the callback then acts as the user while the window is open.
        uitest::WhenModal([&](QWidget *w) {
            auto *f = qobject_cast<TBookDesignForm *>(w);
            ASSERT_NE(f, nullptr);
            c.act(f);
            (c.done ? f->DoneButton : f->CancelButton)->click();
        });
        // Copied first because the call may write to o. The copy lets the test check that the
        // design changed exactly when the answer is true, so a cancelled change must leave no
        // trace.
        const TNvEpubOptions before = o;
        EXPECT_EQ(ChooseBookDesign(nullptr, book, o), c.result);
        EXPECT_EQ(DesignChanged(before, o), c.result);
        // The title is no part of the design and must survive even when a new design is taken
        // over.
        EXPECT_EQ(o.Title, QStringLiteral("Kept title"));
        book.BookLocked = false;
    }
}

TEST_F(DesignFixture, ThePreviewFollowsTheChoicesAndShowsItsErrors)
{
    TNvEpubOptions o = Options();
    o.Docx.ExportAll = true;
    Open(o);
    if (!form->WebView)
        GTEST_SKIP() << "the web engine does not start here";
    EXPECT_TRUE(form->LastPage.contains(QStringLiteral("First.")));
    form->StyleButtons[int(bdElegant)]->click();
    EXPECT_TRUE(form->LastPage.contains(QStringLiteral("h1.chapter { font: italic 1.55em serif;")));
    form->NextButton->click();
    // One step forward leads from the first chapter to the second, past the part between them.
    EXPECT_TRUE(form->LastPage.contains(QStringLiteral("Third.")));
    EXPECT_TRUE(webtest::WaitLoaded(form->WebView));

    // A picture that cannot be read: a placeholder page, the reason below.
    auto *picture = new TNvNode(&book, nkPicture);
    picture->PutTitle(QStringLiteral("Map"));
    picture->PutImageName(QStringLiteral("missing.png"));
    // Added while the form is open, yet it shows up when Next reaches the third chapter, because
    // that page is built from the book at that moment. No file of this name is put in the
    // temporary folder, so reading the picture fails.
    three->Children.Add(picture);
    form->NextButton->click();
    EXPECT_TRUE(form->LastPage.contains(QStringLiteral("<p>Chapter preview unavailable.</p>")));
    // Only the start is compared, since the reason that follows may vary; the full text is printed
    // if the check fails.
    EXPECT_TRUE(form->DetailLabel->text().startsWith(QStringLiteral("Unable to include picture: Map")))
        << form->DetailLabel->text().toStdString();
}

TEST_F(DesignFixture, NoViewIsMadeWithoutAChapterToShow)
{
    TNvEpubOptions o = Options();
    // A selection is asked for but no node is chosen, which leaves the chooser empty. Previews are
    // on in this test, so the switch is not what keeps the view from being made.
    o.Docx.UseSelection = true;
    Open(o);
    EXPECT_EQ(form->WebView, nullptr);
    EXPECT_EQ(form->HostPanel->text(), QStringLiteral("Select a chapter in Export to see a preview."));
}

} // namespace
