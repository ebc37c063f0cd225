// The scene-break chooser: what each stored break shows, what each choice
// gives back, and the row that goes with a blank-line break.
#include "SceneBreakChoice.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// The widgets are children of the window and are deleted with it; the chooser goes with its combo,
// so nothing here is deleted by hand.
struct Chooser {
    QDialog window;
    QComboBox *combo;
    QLineEdit *edit;
    QWidget *row = nullptr;
    TBreakChoice *choice;

    explicit Chooser(bool withRow)
    {
        window.resize(400, 200);
        combo = new QComboBox(&window);
        edit = new QLineEdit(&window);
        if (withRow) {
            row = new QWidget(&window);
            // The row's height of 40 is the amount by which the window is expected to shrink when
            // the row is hidden.
            row->setGeometry(0, 100, 400, 40);
        }
        choice = new TBreakChoice(combo, edit, row);
    }

    // What the writer's own pick in the list does.
    void Pick(int index)
    {
        // setCurrentIndex alone does not send activated, which a real pick does, so both are
        // needed to act like the writer.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    QString Break(bool *ok = nullptr) const
    {
        // An empty text is a valid break, the blank line, so the start value is one that cannot be
        // mistaken for an answer.
        QString text = QStringLiteral("untouched");
        const bool got = choice->GetBreak(text);
        if (ok)
            *ok = got;
        return text;
    }
};

TEST(SceneBreakChoice, OffersTheUsualBreaksThenBlankAndOther)
{
    Chooser c(false);
    QStringList items;
    for (int i = 0; i < c.combo->count(); ++i)
        items << c.combo->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("* * *"), QStringLiteral("***"), QStringLiteral("#"),
                                  QStringLiteral("A blank line"), QStringLiteral("Other...")}));
    EXPECT_EQ(c.combo->currentIndex(), 1);
    EXPECT_TRUE(c.edit->isHidden());
    EXPECT_EQ(c.edit->maxLength(), 20);
    EXPECT_EQ(c.edit->placeholderText(), QStringLiteral("e.g. \u00A7"));
    // The chooser goes with its combo.
    QPointer<TBreakChoice> guard(c.choice);
    // Deleting a child also takes it out of its parent, so the window will not delete the combo a
    // second time.
    delete c.combo;
    EXPECT_TRUE(guard.isNull());
}

TEST(SceneBreakChoice, ShowsAStoredBreakAndGivesItBack)
{
    struct Case {
        QString stored;
        int index;
        QString editText;
        QString given;
    };
    // Spaces around a break are dropped, those within it stay: " ~ ~ " gives "~ ~". Only a whole
    // match selects an entry, so "**" goes to "Other..." and not to "***".
    const Case cases[] = {
        {QStringLiteral("* * *"), 0, QString(), QStringLiteral("* * *")},
        {QStringLiteral("***"), 1, QString(), QStringLiteral("***")},
        {QStringLiteral("  #  "), 2, QString(), QStringLiteral("#")},
        {QString(), 3, QString(), QString()},
        {QStringLiteral("\u00A7"), 4, QStringLiteral("\u00A7"), QStringLiteral("\u00A7")},
        {QStringLiteral(" ~ ~ "), 4, QStringLiteral("~ ~"), QStringLiteral("~ ~")},
        {QStringLiteral("**"), 4, QStringLiteral("**"), QStringLiteral("**")},
    };
    Chooser c(false);
    // Each case starts from the one before it, so the edit must be cleared.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.stored.toStdString());
        c.choice->SetBreak(k.stored);
        EXPECT_EQ(c.combo->currentIndex(), k.index);
        EXPECT_EQ(c.edit->isHidden(), k.index != 4);
        EXPECT_EQ(c.edit->text(), k.editText);
        bool ok = false;
        EXPECT_EQ(c.Break(&ok), k.given);
        EXPECT_TRUE(ok);
    }
}

TEST(SceneBreakChoice, OtherWithNothingTypedGivesNoBreak)
{
    Chooser c(false);
    c.window.show();
    c.Pick(4);
    EXPECT_FALSE(c.edit->isHidden());
    // Starts true, so the false checked below must come from GetBreak.
    bool ok = true;
    c.Break(&ok);
    EXPECT_FALSE(ok);
    c.edit->setText(QStringLiteral("   "));
    c.Break(&ok);
    EXPECT_FALSE(ok);
    c.edit->setText(QStringLiteral(" ~o~ "));
    EXPECT_EQ(c.Break(&ok), QStringLiteral("~o~"));
    EXPECT_TRUE(ok);

    // No entry chosen at all reads as the usual break.
    c.combo->setCurrentIndex(-1);
    EXPECT_EQ(c.Break(&ok), QStringLiteral("***"));
    EXPECT_TRUE(ok);
}

TEST(SceneBreakChoice, TheEditTakesTheFocusOnlyWhenTheWriterChoosesOther)
{
    Chooser c(false);
    c.window.show();
    // A widget has the focus only while its window is active, so the test waits for that before
    // checking it.
    QApplication::setActiveWindow(&c.window);
    c.combo->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c.window));

    c.choice->SetBreak(QStringLiteral("\u00A7"));
    EXPECT_FALSE(c.edit->hasFocus());
    c.Pick(1);
    EXPECT_TRUE(c.edit->isHidden());
    // The focus is moved back to the combo, so that finding it in the edit below is the work of
    // the pick.
    c.combo->setFocus();
    c.Pick(4);
    EXPECT_TRUE(c.edit->hasFocus());
}

// Hiding and showing must each change the height just once. From 200, the picks give 160, 160,
// 200, 200, 160 and 200: a second blank line does not take off another 40, and going from one
// visible break to another does not add any.
TEST(SceneBreakChoice, ABlankLineHidesTheRowAndShrinksItsWindowOnce)
{
    Chooser c(true);
    c.window.show();
    // Read after the window is shown, so the steps compare with the height it really got.
    const int full = c.window.height();
    struct Step {
        int pick;
        bool rowShown;
        int height;
    };
    const Step steps[] = {
        {3, false, full - 40}, {3, false, full - 40}, {0, true, full}, {4, true, full},
        {3, false, full - 40}, {2, true, full},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.pick);
        c.Pick(s.pick);
        EXPECT_EQ(!c.row->isHidden(), s.rowShown);
        EXPECT_EQ(c.window.height(), s.height);
    }
    // A break set from code moves the row the same way.
    c.choice->SetBreak(QString());
    EXPECT_TRUE(c.row->isHidden());
    EXPECT_EQ(c.window.height(), full - 40);
    c.choice->SetBreak(QStringLiteral("#"));
    EXPECT_FALSE(c.row->isHidden());
    EXPECT_EQ(c.window.height(), full);
}

} // namespace
