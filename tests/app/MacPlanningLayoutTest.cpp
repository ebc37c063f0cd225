/*
 * Checks the height that text needs in an editor by comparing measurements with each other, so the
 * results do not hang on a font or its pixel sizes. Each test varies one thing, such as line
 * breaks, width or margins. Views that are not text editors, null among them, must give -1 and be
 * harmless to the refresh calls.
 */
#include "MacPlanningLayout.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The editor is never shown, so the height has to come out right without a paint or layout pass by
// the window.
double HeightOf(const QString &text, int width = 300)
{
    QTextEdit edit;
    edit.resize(width, 100);
    edit.setPlainText(text);
    return TextContentHeight(&edit);
}

TEST(TextContentHeightTest, CountsEveryLineTheTextTakesIncludingAnEmptyLastOne)
{
    const double oneLine = HeightOf(QStringLiteral("Premise"));
    ASSERT_GT(oneLine, 0);
    const double twoLines = HeightOf(QStringLiteral("Premise\nSynopsis"));
    // Proves that a second line adds height; without that, the equalities below could hold for a
    // constant.
    ASSERT_GT(twoLines, oneLine);

    struct Case {
        QString text;
        double expected;
    };
    const Case cases[] = {
        // An empty editor still holds one empty line.
        {QString(), oneLine},
        // A final line break opens a line of its own.
        {QStringLiteral("Premise\n"), twoLines},
        {QStringLiteral("\n"), twoLines},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(HeightOf(c.text), c.expected) << c.text.toStdString();
}

TEST(TextContentHeightTest, FollowsTheEditorsWidthWhetherShownOrNot)
{
    const QString text = QStringLiteral("A long premise that wraps over several lines when the page is narrow, "
                                        "and over fewer lines when it is wide enough to hold it.");
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        QWidget page;
        page.resize(600, 400);
        auto *edit = new QTextEdit(&page);
        edit->setPlainText(text);
        edit->setGeometry(0, 0, 500, 100);
        if (shown)
            page.show();
        const double wide = TextContentHeight(edit);
        // Narrowed with no event processing in between, so the measurement must use the present
        // width and not an earlier layout.
        edit->setGeometry(0, 0, 150, 100);
        const double narrow = TextContentHeight(edit);
        EXPECT_GT(narrow, wide);
        edit->setGeometry(0, 0, 500, 100);
        // Back at 500 the first height must return exactly, so measuring at 150 may leave nothing
        // behind.
        EXPECT_DOUBLE_EQ(TextContentHeight(edit), wide);
    }
}

// An editor with margins of its own around the text, as the program's are.
class MarginEdit : public QTextEdit
{
public:
    explicit MarginEdit(int margin) { setViewportMargins(margin, 0, margin, 0); }
};

TEST(TextContentHeightTest, MeasuresTheWidthLeftBesideAScrollBarAndMargins)
{
    const QString text = QStringLiteral("word ").repeated(40);
    QTextEdit plain;
    plain.resize(300, 100);
    plain.setPlainText(text);
    MarginEdit crowded(60);
    crowded.resize(300, 100);
    crowded.setPlainText(text);
    // With 60 taken on each side, at most 180 of the 300 pixels are left, less the scroll bar, so
    // the text wraps into more lines.
    crowded.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EXPECT_GT(TextContentHeight(&crowded), TextContentHeight(&plain));
}

TEST(TextContentHeightTest, AnythingButATextEditorHasNoHeight)
{
    QLabel label(QStringLiteral("Premise"));
    QPlainTextEdit plainEdit(QStringLiteral("Premise"));
    QWidget panel;
    // QPlainTextEdit is the near miss: it edits text but does not derive from QTextEdit.
    for (QWidget *view : {static_cast<QWidget *>(nullptr), static_cast<QWidget *>(&label),
                          static_cast<QWidget *>(&plainEdit), &panel}) {
        EXPECT_EQ(TextContentHeight(view), -1);
        // Nothing of these may fail either.
        RefreshPlanningMemo(view);
        RefreshPlanningView(view);
    }
    SetPlanningViewVisible(nullptr, true);
}

} // namespace
