/*
 * Pins down the start window: where its controls sit, what it says about a book that can't be
 * found, and which number each way out leaves in Choice. The cases build fresh forms through
 * Build, and those about choosing act on them with clicks, keys or close() and then read Choice
 * and Done. Making a choice does not hide the form, so its visibility is checked along with the
 * answer.
 */
#include "StartUnit.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Twice as wide as it is high, so fitting it into the 96 by 96 square has to give 96 by 48.
QPixmap SomePicture()
{
    QPixmap picture(200, 100);
    picture.fill(Qt::darkCyan);
    return picture;
}

// The form gets no parent, so the returned pointer owns it. An empty missingBook means that no
// book was lost, a null picture that none is shown.
std::unique_ptr<TStartForm> Build(const QString &missingBook, const QPixmap &picture = QPixmap())
{
    return std::unique_ptr<TStartForm>(CreateStartWindow(nullptr, missingBook, picture));
}

TEST(StartWindowTest, StacksItsControlsFromTheTop)
{
    const QString missing = QStringLiteral("/Books/My Novel.tmblproj/");
    struct Case {
        QString missingBook;
        bool picture;
        int height;
        int titleTop;
        int firstButtonTop;
    };
    // A picture moves everything below it down by 106, its 96 plus a gap of 10. A missing book
    // adds 34 to the text, which moves the buttons but not the title. With both, the height is 320
    // + 106 + 34 = 460 and the first button is at 106 + 106 + 34 = 246.
    const Case cases[] = {
        {QString(), false, 320, 20, 106},
        {QString(), true, 426, 126, 212},
        {missing, false, 354, 20, 140},
        {missing, true, 460, 126, 246},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.missingBook.toStdString() << (c.picture ? " with picture" : ""));
        auto form = Build(c.missingBook, c.picture ? SomePicture() : QPixmap());
        EXPECT_EQ(form->size(), QSize(460, c.height));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Amblet"));
        EXPECT_EQ(form->TitleLabel->geometry(), QRect(20, c.titleTop, 420, 28));
        EXPECT_EQ(form->PictureImage != nullptr, c.picture);
        if (c.picture) {
            EXPECT_EQ(form->PictureImage->geometry(), QRect(182, 20, 96, 96));
            // The picture keeps its proportions inside the square.
            const QPixmap shown = form->PictureImage->pixmap();
            // Measured without the device pixel ratio, so the same size holds on a high-density
            // screen.
            EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(96, 48));
        }
        const QPushButton *column[] = {form->NewButton, form->OpenButton, form->ImportWordButton,
                                       form->ImportScrivButton};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(column[i]->geometry(), QRect(100, c.firstButtonTop + 40 * i, 260, 32));
        // The fourth button ends at 3 * 40 + 32 = 152 below the first one's top, so 166 leaves a
        // gap of 14.
        EXPECT_EQ(form->CloseButton->geometry(), QRect(170, c.firstButtonTop + 166, 120, 30));
        EXPECT_EQ(form->CloseButton->text(), QStringLiteral("Close"));
    }
}

TEST(StartWindowTest, NamesTheMissingBookByItsFolderAlone)
{
    struct Case {
        QString path;
        QString name;
    };
    // Trailing slashes are dropped, be it one or several, and then the .tmblproj ending. Other
    // dots belong to the name: "Vol. 2" keeps its number and ".hidden" stays whole.
    const Case cases[] = {
        {QStringLiteral("Books/My Novel.tmblproj/"), QStringLiteral("My Novel")},
        {QStringLiteral("/Users/ann/Books/My Novel.tmblproj"), QStringLiteral("My Novel")},
        {QStringLiteral("/Books/Vol. 2.tmblproj//"), QStringLiteral("Vol. 2")},
        {QStringLiteral("/Books/Untitled"), QStringLiteral("Untitled")},
        {QStringLiteral("/Books/.hidden"), QStringLiteral(".hidden")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MissingBookName(c.path), c.name) << c.path.toStdString();

    auto form = Build(QStringLiteral("Books/My Novel.tmblproj/"));
    EXPECT_EQ(form->TextLabel->text(),
              QStringLiteral("Amblet couldn't find your last book, \"My Novel\". It may have been moved, renamed or "
                             "deleted.\n\nOpen it from where it is now, or start another."));
    EXPECT_EQ(Build(QString())->TextLabel->text(),
              QStringLiteral("Start a new book, open one you already have, or bring in a Word document or a "
                             "Scrivener 3 project."));
}

TEST(StartWindowTest, EachButtonRecordsItsChoiceAndLeavesTheWindowUp)
{
    struct Case {
        QPushButton *TStartForm::*button;
        int choice;
    };
    const Case cases[] = {
        {&TStartForm::NewButton, 1},        {&TStartForm::OpenButton, 2},  {&TStartForm::ImportWordButton, 3},
        {&TStartForm::ImportScrivButton, 4}, {&TStartForm::CloseButton, 0},
    };
    for (const Case &c : cases) {
        auto form = Build(QString());
        form->show();
        // No button has the number -1, so the 0 expected from Close must have been written by the
        // click.
        form->Choice = -1;
        EXPECT_FALSE(form->Done);
        QTest::mouseClick(form.get()->*c.button, Qt::LeftButton);
        EXPECT_EQ(form->Choice, c.choice);
        EXPECT_TRUE(form->Done);
        EXPECT_TRUE(form->isVisible());
    }
}

TEST(StartWindowTest, ClosingOrEscapeIsChoosingCloseAndTheWindowStays)
{
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "close box");
        auto form = Build(QStringLiteral("/Books/Gone.tmblproj"));
        form->show();
        // Starts from Open's number, so the 0 below can't be a leftover.
        form->Choice = 2;
        if (escape)
            QTest::keyClick(form.get(), Qt::Key_Escape);
        else
            EXPECT_FALSE(form->close());
        EXPECT_EQ(form->Choice, 0);
        EXPECT_TRUE(form->Done);
        EXPECT_TRUE(form->isVisible());
    }
}

TEST(StartWindowTest, AMissingBookMakesOpenTheDefaultAndFocusedButton)
{
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing book" : "no last book");
        auto form = Build(missing ? QStringLiteral("/Books/Gone.tmblproj") : QString());
        form->show();
        EXPECT_EQ(form->OpenButton->isDefault(), missing);
        if (missing) {
            // focusWidget() names the form's own focus child, which doesn't depend on the window
            // being active.
            EXPECT_EQ(form->focusWidget(), form->OpenButton);
            // Return opens a book.
            QTest::keyClick(form.get(), Qt::Key_Return);
            EXPECT_EQ(form->Choice, 2);
            EXPECT_TRUE(form->Done);
        }
    }
}

} // namespace
