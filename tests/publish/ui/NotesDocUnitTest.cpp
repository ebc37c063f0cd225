// The notes preview put into the Export window's editor control.
#include "NotesDocUnit.h"

#include "PublishUiTestSupport.h"
#include "ZadadazeruMemo.h"
#include "nvDocx.h"
#include "nvProject.h"

#include <gtest/gtest.h>

namespace {

TEST(NotesPreviewFillTest, TheMemoGetsTheLinesPicturesAndACaretAtTheStart)
{
    TNvProject book;
    // Picture paths are expected as this folder, then "pictures", then the image name.
    book.Folder = QStringLiteral("/books/B.tmblproj");
    book.Title = QStringLiteral("B");
    TNvNode *chapter = book.AddChapter(QStringLiteral("One"), -1);
    chapter->AddScene(QStringLiteral("a"), -1)->SetNotes(QStringLiteral("Notes *here*."));
    TNvNode *person = book.AddPerson(QStringLiteral("Ann"), -1, nullptr);
    person->PutImageName(QStringLiteral("entry-1.png"));

    TZadadazeruMemo memo;
    // Old text and a caret away from 0 make it visible that the fill replaces the text and moves
    // the caret.
    memo.SetText(QStringLiteral("old text"));
    memo.SetSelStart(3);
    TNvDocxOptions options = DefaultDocxOptions();
    options.NotesMode = true;
    EXPECT_TRUE(FillNotesPreview(&memo, book, options));
    const QStringList lines = memo.Text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("B"));
    // The note goes in with its asterisks as typed, not as formatted text.
    EXPECT_TRUE(lines.contains(QStringLiteral("Notes *here*.")));
    EXPECT_TRUE(lines.contains(PictureLine(QStringLiteral("Ann"))));
    EXPECT_TRUE(memo.Text().endsWith(QLatin1Char('\n')));
    EXPECT_EQ(memo.PictureFiles(), QStringList{"/books/B.tmblproj/pictures/entry-1.png"});
    EXPECT_EQ(memo.SelStart(), 0);

    // Nothing chosen: the memo says so and the answer is False.
    options.UseSelection = true;
    // The first fill left a picture file in the memo. With the image name emptied, the second fill
    // must clear that list as well as replace the text, even though it returns False.
    person->PutImageName(QString());
    EXPECT_FALSE(FillNotesPreview(&memo, book, options));
    EXPECT_EQ(memo.Text(), QStringLiteral("There are no notes in the selected chapters, scenes or planning sections.\n"));
    EXPECT_TRUE(memo.PictureFiles().isEmpty());
}

} // namespace
