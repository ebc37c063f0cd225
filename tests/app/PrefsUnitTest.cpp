// The Settings window: how each setting is shown, what OK stores (and
// saves to "Settings.ini"), what Cancel leaves alone, and the book's own
// settings on its tab, for a writable, a locked and no book.
#include "PrefsUnit.h"

#include "ModalScript.h"
#include "SceneBreakChoice.h"
#include "nvProject.h"
#include "nvSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Gives the entries in list order, so callers can check the first, the last, duplicates and
// sorting.
QStringList Items(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// GoogleTest builds a new fixture for each test, so the folders, settings, book and window start
// afresh. Within one test the same form may be opened several times, and some tests rely on that
// to check that a later opening shows the new values.
class PrefsTest : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, so no test runs on settings that might lie outside
    // the temporary folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("Support/Amblet")));
        SetDocumentsFolderForTesting(dir.filePath(QStringLiteral("Documents")));
        SetConfigFolderForTesting(dir.filePath(QStringLiteral("config")));
        // The folders must be redirected before this call, or the settings would be read from
        // wherever the application normally keeps them.
        settings.Load();
        ASSERT_TRUE(settings.CanPersist());
        // The book's parent folder matters too: the history folder is expected beside the book,
        // not in it.
        bookFolder = dir.filePath(QStringLiteral("Books/My Book.tmblproj"));
        ASSERT_TRUE(QDir().mkpath(bookFolder));
        book.Folder = bookFolder;
        book.Title = QStringLiteral("My Book");
        book.FontName = QStringLiteral("Times New Roman");
    }
    // The redirected folders are set through free functions and outlive the fixture, while the
    // temporary directory is deleted with it. Clearing them keeps the next test from inheriting a
    // path that is gone.
    void TearDown() override
    {
        SetSettingsFolderForTesting(QString());
        SetDocumentsFolderForTesting(QString());
        SetConfigFolderForTesting(QString());
    }

    // Runs the window; Act works on it while it is up and ends it.
    bool Run(TNvProject *project, const std::function<void()> &act, TModalScript *outer = nullptr)
    {
        // The step is queued before Execute, because Execute does not return until the window is
        // closed. Act must therefore end the window itself. The result is true after OK and false
        // after Cancel or Escape. The lambda may hold references to locals, as it has run by the
        // time Execute returns.
        TModalScript own;
        TModalScript &script = outer ? *outer : own;
        script.Then([&](QWidget *) { act(); });
        const bool ok = form.Execute(settings, project);
        EXPECT_EQ(script.Unexpected, 0);
        return ok;
    }
    // Change runs while the window is up and just before the click, so it can either alter the
    // controls or read what they show on opening.
    bool RunOK(TNvProject *project, const std::function<void()> &change = {})
    {
        return Run(project, [&] {
            // Calling an empty std::function throws, and the default argument is an empty one.
            if (change)
                change();
            form.OKButton->click();
        });
    }

    // The settings as another window would read them from the file.
    void Reload(TAppSettings &other) { other.Load(); }

    // Declared first and so destroyed last: the folder outlives the settings, the book and the
    // window that use it.
    QTemporaryDir dir;
    TAppSettings settings;
    TNvProject book;
    QString bookFolder;
    TPrefsForm form;
};

// The numbers fit together: the pages end at 12 + 544 = 556, and so does OK at 440 + 116, which
// leaves a margin of 12 in a width of 568. Cancel ends at 316 + 116 = 432, 8 before OK. Moving one
// of them means moving the others.
TEST_F(PrefsTest, WindowHasItsTabsAndButtons)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(form.size(), QSize(568, 510));
    EXPECT_EQ(form.Pages->geometry(), QRect(12, 12, 544, 446));
    QStringList tabs;
    for (int i = 0; i < form.Pages->count(); ++i)
        tabs << form.Pages->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("General"), QStringLiteral("History"), QStringLiteral("This book"),
                                 QStringLiteral("Appearance"), QStringLiteral("Writing aids")}));
    EXPECT_EQ(form.Pages->currentIndex(), 0);
    EXPECT_EQ(form.WritingHeading->text(), QStringLiteral("Writing aids"));
    EXPECT_EQ(form.CancelButton->geometry(), QRect(316, 470, 116, 30));
    EXPECT_EQ(form.OKButton->geometry(), QRect(440, 470, 116, 30));
    EXPECT_TRUE(form.OKButton->isDefault());
    EXPECT_EQ(form.IdleCloseCombo->width(), 120);
    EXPECT_EQ(form.BackupFolderEdit->width(), 368);
    EXPECT_TRUE(form.BackupFolderEdit->isReadOnly());
    EXPECT_EQ(form.KeepCombo->width(), 220);
    EXPECT_EQ(form.FontCombo->width(), 260);
    EXPECT_EQ(form.SizeSpin->minimum(), 6);
    EXPECT_EQ(form.SizeSpin->maximum(), 72);
    // The three heading sizes share one range, in percent of the text size, so 200 makes a heading
    // twice as large as the text.
    for (QSpinBox *spin : {form.H1Spin, form.H2Spin, form.H3Spin}) {
        EXPECT_EQ(spin->minimum(), 75);
        EXPECT_EQ(spin->maximum(), 250);
        EXPECT_EQ(spin->toolTip(), QStringLiteral("Percentage of the main text size"));
    }
    EXPECT_EQ(form.FolderDialog->windowTitle(), QStringLiteral("Choose a folder for backups"));
}

// The lists treat a value that is not among their choices in two ways. The backup count and the
// text zoom get an extra entry for it, so OK gives the same value back. The idle time and the
// overview size show one of their fixed choices instead, and OK stores that one: 45 minutes
// becomes 0, and 105% becomes 100.
TEST_F(PrefsTest, ListsShowTheirValuesAndKeepValuesOutsideTheChoices)
{
    struct Case {
        const char *name;
        std::function<void(TAppSettings &)> set;
        // A pointer to a member, so the table names a control without needing a window; it is
        // resolved with form.* when the case runs.
        QComboBox *TPrefsForm::*combo;
        QString shown;
        // Counts the extra entry where there is one: the backup list has 7 fixed entries and 8
        // with "7 backups", the zoom list 8 and 9 with "90%".
        int count;
        std::function<int(const TAppSettings &)> stored;
        int expected;
    };
    // The order of the cases matters. "keep all" follows "keep 7" on the same form and expects 7
    // entries again, so the extra entry must be gone at the next opening; "zoom 250" checks the
    // same after "zoom 90".
    const Case cases[] = {
        {"idle 45 is no choice", [](TAppSettings &s) { s.IdleCloseMinutes = 45; }, &TPrefsForm::IdleCloseCombo,
         QStringLiteral("Never"), 5, [](const TAppSettings &s) { return s.IdleCloseMinutes; }, 0},
        {"idle 60", [](TAppSettings &s) { s.IdleCloseMinutes = 60; }, &TPrefsForm::IdleCloseCombo,
         QStringLiteral("1 hour"), 5, [](const TAppSettings &s) { return s.IdleCloseMinutes; }, 60},
        {"keep 7 is kept", [](TAppSettings &s) { s.BackupKeep = 7; }, &TPrefsForm::KeepCombo,
         QStringLiteral("7 backups of each book"), 8, [](const TAppSettings &s) { return s.BackupKeep; }, 7},
        {"keep all", [](TAppSettings &s) { s.BackupKeep = 0; }, &TPrefsForm::KeepCombo,
         QStringLiteral("All backups (no limit)"), 7, [](const TAppSettings &s) { return s.BackupKeep; }, 0},
        {"zoom 90 is kept", [](TAppSettings &s) { s.Zoom = 90; }, &TPrefsForm::TextZoomCombo,
         QStringLiteral("90%"), 9, [](const TAppSettings &s) { return s.Zoom; }, 90},
        {"zoom 250", [](TAppSettings &s) { s.Zoom = 250; }, &TPrefsForm::TextZoomCombo, QStringLiteral("250%"),
         8, [](const TAppSettings &s) { return s.Zoom; }, 250},
        {"overview 105 is no step", [](TAppSettings &s) { s.OverviewZoom = 105; }, &TPrefsForm::OverviewSizeCombo,
         QStringLiteral("100%"), 6, [](const TAppSettings &s) { return s.OverviewZoom; }, 100},
        {"day starts at 4", [](TAppSettings &s) { s.DayStartHour = 4; }, &TPrefsForm::DayStartCombo,
         QStringLiteral("4 am"), 7, [](const TAppSettings &s) { return s.DayStartHour; }, 4},
        {"teal and plum", [](TAppSettings &s) { s.OverviewIconScheme = oisTealPlum; }, &TPrefsForm::IconSchemeCombo,
         QStringLiteral("Teal and plum"), 3, [](const TAppSettings &s) { return int(s.OverviewIconScheme); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set(settings);
        // Twice: an entry added for an odd value is never added again.
        for (int round = 0; round < 2; ++round) {
            QString shown;
            int count = 0;
            // Text and count are copied while the window is up, before OK is clicked. In the
            // second round the window opens with what the first OK stored, so 105 has already
            // become 100 by then.
            ASSERT_TRUE(RunOK(nullptr, [&] {
                shown = (form.*c.combo)->currentText();
                count = (form.*c.combo)->count();
            }));
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(c.stored(settings), c.expected);
        }
        // A separate object read from the file shows that OK saved the value and did not just
        // change it in memory.
        TAppSettings other;
        Reload(other);
        EXPECT_EQ(c.stored(other), c.expected);
        // Back to values that are regular choices, so that an odd value from one case cannot add
        // an entry in the next.
        settings.IdleCloseMinutes = 0;
        settings.BackupKeep = 20;
        settings.Zoom = 100;
        settings.OverviewZoom = 100;
        settings.DayStartHour = 0;
        settings.OverviewIconScheme = oisBlueGold;
    }
    EXPECT_EQ(Items(form.IdleCloseCombo), (QStringList{QStringLiteral("Never"), QStringLiteral("15 minutes"),
                                                       QStringLiteral("30 minutes"), QStringLiteral("1 hour"),
                                                       QStringLiteral("2 hours")}));
    EXPECT_EQ(Items(form.DayStartCombo).first(), QStringLiteral("Midnight"));
    EXPECT_EQ(Items(form.DayStartCombo).last(), QStringLiteral("6 am"));
    EXPECT_EQ(Items(form.KeepCombo).first(), QStringLiteral("5 backups of each book"));
}

// The choices are made by index and checked by value, which ties the order of each list to what it
// stores. Idle index 2 is the third of Never, 15, 30, so 30 is stored; day start index 5 is 5 am,
// as Midnight is index 0; zoom index 7 is the last of 8 entries and gives 300.
TEST_F(PrefsTest, OKStoresEveryChoiceAndSavesTheFile)
{
    ASSERT_TRUE(RunOK(nullptr, [&] {
        form.HistoryCheck->setChecked(true);
        form.BackupOnOpenCheck->setChecked(false);
        form.IdleCloseCombo->setCurrentIndex(2);
        form.KeepCombo->setCurrentIndex(0);
        form.DayStartCombo->setCurrentIndex(5);
        form.BelowZeroCheck->setChecked(false);
        form.CreamRadio->setChecked(true);
        form.OverviewSizeCombo->setCurrentIndex(5);
        form.TextZoomCombo->setCurrentIndex(7);
        form.IconSchemeCombo->setCurrentIndex(1);
        form.SpellCheck->setChecked(false);
        form.GrammarCheck->setChecked(true);
        form.AutoCorrectCheck->setChecked(true);
        form.SmartQuotesCheck->setChecked(true);
        form.SmartDashesCheck->setChecked(true);
    }));
    TAppSettings other;
    Reload(other);
    // The same checks run on the settings in memory and on those read back from the file, so a
    // setting that is stored but not saved fails in the second pass.
    for (const TAppSettings *s : {&settings, &other}) {
        EXPECT_TRUE(s->HistoryEnabled);
        EXPECT_FALSE(s->BackupOnOpen);
        EXPECT_EQ(s->IdleCloseMinutes, 30);
        EXPECT_EQ(s->BackupKeep, 5);
        EXPECT_EQ(s->DayStartHour, 5);
        EXPECT_FALSE(s->BelowZero);
        EXPECT_EQ(s->Paper, 1);
        EXPECT_EQ(s->OverviewZoom, 150);
        EXPECT_EQ(s->Zoom, 300);
        EXPECT_EQ(s->OverviewIconScheme, oisPurpleRed);
        EXPECT_FALSE(s->SpellAsYouType);
        EXPECT_TRUE(s->GrammarCheck);
        EXPECT_TRUE(s->AutoCorrect);
        EXPECT_TRUE(s->SmartQuotes);
        EXPECT_TRUE(s->SmartDashes);
    }

    // Opening again shows what was stored.
    bool cream = false, history = false;
    ASSERT_TRUE(RunOK(nullptr, [&] {
        cream = form.CreamRadio->isChecked();
        history = form.HistoryCheck->isChecked();
    }));
    EXPECT_TRUE(cream);
    EXPECT_TRUE(history);
}

TEST_F(PrefsTest, CancelStoresNothing)
{
    // Saved first so that there is a file to compare with, byte for byte, after both runs.
    settings.Save();
    const QString file = settings.FileName();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // The button and the Escape key must both leave everything alone. The second round needs no
    // reset, because the first is expected to have stored nothing.
    for (bool escape : {false, true}) {
        EXPECT_FALSE(Run(&book, [&] {
            // One application switch, one list and one setting of the book are changed, each
            // checked below against its value from before the run.
            form.HistoryCheck->setChecked(true);
            form.TextZoomCombo->setCurrentIndex(0);
            form.SizeSpin->setValue(30);
            if (escape)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                form.CancelButton->click();
        }));
        EXPECT_FALSE(settings.HistoryEnabled);
        EXPECT_EQ(settings.Zoom, 100);
        EXPECT_EQ(book.FontSize, 12);
        EXPECT_FALSE(book.Modified);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// The two kinds of settings are kept apart: a failed save of the application's file must not lose
// the choices for the book, nor those already held in memory.
TEST_F(PrefsTest, ASettingsFileThatCannotBeWrittenKeepsTheBookChoicesAndSaysSo)
{
    // The settings folder now lies below a plain file.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    // A folder cannot be made below a plain file, so saving fails whatever rights the user running
    // the tests has.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SetSettingsFolderForTesting(blocker + QStringLiteral("/Amblet"));

    // Run is not used here, since a message box follows the click on OK and needs a second step to
    // answer it.
    TModalScript script;
    script.Then([&](QWidget *) {
        form.SizeSpin->setValue(16);
        form.HistoryCheck->setChecked(true);
        form.OKButton->click();
    });
    script.Press(QStringLiteral("OK"));
    // Still true: the window was accepted, although the file was not written.
    EXPECT_TRUE(form.Execute(settings, &book));
    // One text for each window that came up: index 0 is the Settings window, index 1 the message
    // box.
    ASSERT_EQ(script.Texts.size(), 2);
    EXPECT_TRUE(script.Texts[1].startsWith(QStringLiteral("The settings could not be saved:\n")))
        << script.Texts[1].toStdString();
    EXPECT_TRUE(settings.HistoryEnabled);
    EXPECT_EQ(book.FontSize, 16);
}

TEST_F(PrefsTest, IdleCloseWordingFollowsTheChoice)
{
    struct Case {
        int minutes;
        QString first;
        bool second;
    };
    const Case cases[] = {
        {0, QStringLiteral("Close Amblet"), false},
        {15, QStringLiteral("Close Amblet after"), true},
        {120, QStringLiteral("Close Amblet after"), true},
    };
    for (const Case &c : cases) {
        settings.IdleCloseMinutes = c.minutes;
        QString first;
        bool second = false;
        ASSERT_TRUE(RunOK(nullptr, [&] {
            first = form.IdleCloseLabel1->text();
            // isHidden asks only about the label itself. isVisible would also be false whenever
            // the label's page is not the one in front.
            second = !form.IdleCloseLabel2->isHidden();
        }));
        EXPECT_EQ(first, c.first) << c.minutes;
        EXPECT_EQ(second, c.second) << c.minutes;
    }
    // Fill works without showing the window, so the wording can be checked directly as the list
    // changes. It must follow a change made by setCurrentIndex, which does not send the activated
    // signal of a user's pick.
    form.Fill(settings, nullptr);
    form.IdleCloseCombo->setCurrentIndex(0);
    EXPECT_EQ(form.IdleCloseLabel1->text(), QStringLiteral("Close Amblet"));
    form.IdleCloseCombo->setCurrentIndex(3);
    EXPECT_EQ(form.IdleCloseLabel1->text(), QStringLiteral("Close Amblet after"));
    EXPECT_FALSE(form.IdleCloseLabel2->isHidden());
}

// ShowFolder and ChosenFolder are a pair: the placeholder is for the eye only and must come back
// as an empty setting, never as a path. A setting of nothing but spaces counts as empty as well,
// while a real folder passes through unchanged.
TEST_F(PrefsTest, BackupFolderBoxShowsThePlaceholderForTheDefault)
{
    const QString chosen = dir.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    struct Case {
        QString setting;
        QString shown;
        QString back;
    };
    const Case cases[] = {
        {QString(), DefaultBackupFolderPlaceholder, QString()},
        {QStringLiteral("   "), DefaultBackupFolderPlaceholder, QString()},
        {chosen, chosen, chosen},
    };
    for (const Case &c : cases) {
        form.ShowFolder(c.setting);
        EXPECT_EQ(form.BackupFolderEdit->text(), c.shown);
        EXPECT_EQ(form.ChosenFolder(), c.back);
    }
    // The last case left a real folder in the box, so the click has something to replace.
    form.DefaultFolderButton->click();
    EXPECT_EQ(form.BackupFolderEdit->text(), DefaultBackupFolderPlaceholder);
    EXPECT_EQ(form.ChosenFolder(), QString());
}

TEST_F(PrefsTest, ChosenBackupFolderIsShownWithoutTrailingDelimiter)
{
    const QString chosen = dir.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    settings.BackupFolder = dir.path();
    QString startedIn;
    QString shown;
    TModalScript script;
    // The steps nest. The click on the folder button does not return until the folder dialog has
    // closed, so the second step runs inside the first, and the text read afterwards is the chosen
    // folder.
    script.Then([&](QWidget *) {
        form.ChooseFolderButton->click();
        shown = form.BackupFolderEdit->text();
        form.OKButton->click();
    });
    script.Then([&](QWidget *w) {
        auto *panel = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(panel, nullptr);
        startedIn = panel->directory().absolutePath();
        // The folder is handed over with a slash at its end; the box and the stored setting must
        // both be without it.
        panel->selectFile(chosen + QLatin1Char('/'));
        panel->setDirectory(chosen);
        // accept is protected in QFileDialog, so it is called by name through the meta-object. The
        // direct connection runs it at once, within this step.
        QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
    });
    ASSERT_TRUE(form.Execute(settings, nullptr));
    // value() gives an empty string when there was no second window, so the check fails instead of
    // reading past the end of the list.
    EXPECT_EQ(script.Titles.value(1), QStringLiteral("Choose a folder for backups"));
    EXPECT_EQ(startedIn, QDir(dir.path()).absolutePath());
    EXPECT_EQ(shown, chosen);
    EXPECT_EQ(settings.BackupFolder, chosen);
}

// With the default folder shown, the dialog starts there, or in Documents
// while the default folder is not made yet.
TEST_F(PrefsTest, TheBackupFolderDialogStartsInTheDefaultFolderOrDocuments)
{
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    // The round without the folder must come first, because the second round creates it on disk
    // and nothing removes it before the test ends.
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made ? "default folder made" : "default folder not made yet");
        if (made) {
            ASSERT_TRUE(QDir().mkpath(DefaultBackupFolder()));
        }
        settings.BackupFolder.clear();
        // A window of its own each time: nothing left over from the last run
        // of the script can reach it.
        TPrefsForm window;
        QString startedIn;
        TModalScript script;
        // The click returns once the folder dialog is closed; Cancel then ends the window, so no
        // folder is stored for the next round.
        script.Then([&](QWidget *) {
            window.ChooseFolderButton->click();
            window.CancelButton->click();
        });
        // If some other window comes up, startedIn stays empty and the comparison below fails.
        script.Then([&](QWidget *w) {
            if (auto *panel = qobject_cast<QFileDialog *>(w))
                startedIn = panel->directory().absolutePath();
        });
        window.Execute(settings, nullptr);
        EXPECT_EQ(startedIn, QDir(made ? DefaultBackupFolder() : documents).absolutePath());
    }
}

TEST_F(PrefsTest, ABookIsNoPlaceForBackups)
{
    // A path, which hides the fixture's project of the same name inside this test.
    const QString book = dir.filePath(QStringLiteral("Shelf/Novel.tmblproj"));
    ASSERT_TRUE(QDir().mkpath(book + QStringLiteral("/content")));
    settings.BackupFolder = dir.path();
    // Both the book folder itself and a folder within it must be refused, so looking at the chosen
    // folder's own name is not enough.
    for (const QString &chosen : {book, book + QStringLiteral("/content")}) {
        SCOPED_TRACE(chosen.toStdString());
        QString shown;
        TModalScript script;
        // Three windows are nested here: the click opens the folder dialog, whose choice brings up
        // the message box, and only after that box is answered is the folder text read.
        script.Then([&](QWidget *) {
            form.ChooseFolderButton->click();
            shown = form.BackupFolderEdit->text();
            form.OKButton->click();
        });
        script.Then([&](QWidget *w) {
            auto *panel = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(panel, nullptr);
            panel->setDirectory(chosen);
            QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
        });
        script.Press(QStringLiteral("OK"));
        ASSERT_TRUE(form.Execute(settings, nullptr));
        // The Settings window may be seen coming back between the folder
        // dialog and the box, depending on how soon the dialog closes.
        EXPECT_TRUE(script.Texts.mid(2).contains(
            QStringLiteral("Backups can't be kept inside a book. Please choose another folder.")))
            << script.Texts.join(QStringLiteral(" | ")).toStdString();
        // A refused choice leaves the earlier folder in the box, and OK then stores that one
        // again.
        EXPECT_EQ(shown, dir.path());
        EXPECT_EQ(settings.BackupFolder, dir.path());
    }
}

// A spacing that is not in the list is replaced, not kept: 120 shows as 1.15, and OK stores 115. A
// scene break that is not in the list is kept: it selects "Other..." at index 4 and appears in the
// edit. An empty break is a choice of its own, the blank line at index 3.
TEST_F(PrefsTest, BookTabShowsTheBookAndOKStoresIt)
{
    struct Case {
        int spacing;
        QString sceneBreak;
        QString spacingShown;
        int breakIndex;
        QString editText;
        int spacingStored;
    };
    const Case cases[] = {
        {120, QStringLiteral("\u00A7"), QStringLiteral("1.15"), 4, QStringLiteral("\u00A7"), 115},
        {200, QString(), QStringLiteral("2.0  (double)"), 3, QString(), 200},
        {100, QStringLiteral("* * *"), QStringLiteral("1.0  (single)"), 0, QString(), 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spacing);
        book.LineSpacing = c.spacing;
        book.SceneBreak = c.sceneBreak;
        QString spacingShown, editText, font;
        // Starts at an index no case expects, so the check cannot pass unless the step has run.
        int breakIndex = -1;
        bool enabled = false;
        ASSERT_TRUE(RunOK(&book, [&] {
            spacingShown = form.SpacingCombo->currentText();
            breakIndex = form.SceneBreakCombo->currentIndex();
            editText = form.BreakEdit->text();
            font = form.FontCombo->currentText();
            enabled = form.BookGroup->isEnabled();
        }));
        EXPECT_TRUE(enabled);
        EXPECT_EQ(spacingShown, c.spacingShown);
        EXPECT_EQ(breakIndex, c.breakIndex);
        EXPECT_EQ(editText, c.editText);
        EXPECT_EQ(font, QStringLiteral("Times New Roman"));
        EXPECT_EQ(book.LineSpacing, c.spacingStored);
        EXPECT_EQ(book.SceneBreak, c.sceneBreak);
        EXPECT_EQ(form.BookHintLabel->text(), QStringLiteral("Saved with the book; used on screen and in exports."));
    }
    // The combo was narrowed once and the edit put beside it.
    EXPECT_EQ(form.SceneBreakCombo->width(), 180);
    // The edit starts 180 + 8 = 188 to the right of the combo's left edge. By now the window has
    // been opened three times, so a combo narrowed again at each opening would show here.
    EXPECT_EQ(form.BreakEdit->geometry(),
              QRect(form.SceneBreakCombo->x() + 188, form.SceneBreakCombo->y(), 148, form.SceneBreakCombo->height()));
    // The missing font was added once, in its sorted place.
    const QStringList fonts = Items(form.FontCombo);
    EXPECT_EQ(fonts.count(QStringLiteral("Times New Roman")), 1);
    QStringList sorted = fonts;
    // Compared without regard to case, as the list is ordered; a font put at the end would break
    // the order.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(fonts, sorted);

    // Changes on the tab reach the book through its setters.
    book.Modified = false;
    // The flag is cleared first because the cases above already changed the book, for instance its
    // spacing from 120 to 115. H2 is left alone and must stay at 125 between the two changed
    // scales.
    ASSERT_TRUE(RunOK(&book, [&] {
        form.SizeSpin->setValue(14);
        form.H1Spin->setValue(200);
        form.H3Spin->setValue(90);
        form.SceneBreakCombo->setCurrentIndex(TBreakChoice::OtherIndex);
        // setCurrentIndex does not send the activated signal, so the handler for a user's pick is
        // called by hand before the text is typed.
        form.BreakChoice->ComboChange(nullptr);
        form.BreakEdit->setText(QStringLiteral(" ~ "));
        form.SpacingCombo->setCurrentIndex(4);
    }));
    EXPECT_EQ(book.FontSize, 14);
    EXPECT_EQ(book.HeadingScales, (THeadingScales{200, 125, 90}));
    EXPECT_EQ(book.SceneBreak, QStringLiteral("~"));
    EXPECT_EQ(book.LineSpacing, 150);
    EXPECT_TRUE(book.Modified);

    // "Other..." left empty keeps the book's break; nothing else changed
    // leaves the book unmodified.
    book.Modified = false;
    // An empty edit under "Other..." gives no break at all, which differs from the empty break of
    // a blank line, so the book keeps "~". OK with equal values must not mark the book as
    // modified.
    ASSERT_TRUE(RunOK(&book, [&] {
        form.SceneBreakCombo->setCurrentIndex(TBreakChoice::OtherIndex);
        form.BreakEdit->clear();
    }));
    EXPECT_EQ(book.SceneBreak, QStringLiteral("~"));
    EXPECT_FALSE(book.Modified);
}

// Disabling the group stops only the user's input. Code can still put 20 and 80 into the boxes, so
// this checks that OK itself passes over the fields of a locked book.
TEST_F(PrefsTest, LockedBookTabIsDisabledAndNothingOfTheBookIsStored)
{
    book.BookLocked = true;
    bool enabled = true;
    QString hint;
    ASSERT_TRUE(RunOK(&book, [&] {
        enabled = form.BookGroup->isEnabled();
        hint = form.BookHintLabel->text();
        form.SizeSpin->setValue(20);
        form.H2Spin->setValue(80);
        form.HistoryCheck->setChecked(true);
    }));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(hint, QStringLiteral("Book locked: unlock to change these settings."));
    EXPECT_EQ(book.FontSize, 12);
    EXPECT_EQ(book.HeadingScales, DefaultHeadingScales);
    // The application settings are stored all the same.
    EXPECT_TRUE(settings.HistoryEnabled);
}

TEST_F(PrefsTest, WithoutABookTheBookTabAndHistoryFolderAreOff)
{
    TNvProject unsaved;
    // A project without a folder must be treated like no project. The cast gives both entries of
    // the list the same type, without which the loop would not compile.
    for (TNvProject *project : {static_cast<TNvProject *>(nullptr), &unsaved}) {
        form.Fill(settings, project);
        EXPECT_FALSE(form.BookGroup->isEnabled());
        EXPECT_EQ(form.BookHeading->text(), QString());
        EXPECT_EQ(form.BookHintLabel->text(), QStringLiteral("Open a book to choose its font and size."));
        EXPECT_EQ(form.HistoryFolderEdit->text(), QString());
        EXPECT_FALSE(form.HistoryFolderButton->isEnabled());
    }

    form.Fill(settings, &book);
    // The history folder lies next to the book folder, both in Books, and carries the book's name
    // without its extension.
    EXPECT_EQ(form.HistoryFolderEdit->text(), dir.filePath(QStringLiteral("Books/My Book - Zadadazeru History")));
    EXPECT_TRUE(form.HistoryFolderButton->isEnabled());
    TModalScript script;
    // Queued before the click, which returns only when the message box has been answered. The
    // folder was never created, so the button explains this instead of opening it.
    script.Press(QStringLiteral("OK"));
    form.HistoryFolderButton->click();
    EXPECT_EQ(script.Texts, QStringList{QStringLiteral("The history folder will be created with the first archive.")});
}

// Sixty wide letters cannot fit, so the title is cut and ends in an ellipsis (U+2026), with the
// full title left to the tooltip. The text must stay 12 pixels narrower than the label.
TEST_F(PrefsTest, BookHeadingIsFittedToItsWidth)
{
    book.Title = QString(60, QLatin1Char('W'));
    form.Fill(settings, &book);
    const QString shown = form.BookHeading->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(form.BookHeading->font()).horizontalAdvance(shown), form.BookHeading->width() - 12);
    EXPECT_EQ(form.BookHeading->toolTip(), book.Title);

    // The same label is filled again, so nothing of the shortened title may remain.
    book.Title = QStringLiteral("Short");
    form.Fill(settings, &book);
    EXPECT_EQ(form.BookHeading->text(), QStringLiteral("Short"));
}

} // namespace
