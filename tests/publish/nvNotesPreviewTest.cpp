// The notes preview: its markup lines, their roles and the picture files.
#include "nvNotesPreview.h"

#include "PublishTestSupport.h"
#include "nvProject.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace publishtest;

namespace {

using R = TPreviewLineRole;

class NotesPreview : public ::testing::Test
{
protected:
    // The book's folder is the temporary folder itself. No picture is put there, since the preview
    // is checked for the paths it lists and not for images.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        book.Folder = dir.path();
        book.Title = QStringLiteral("Harbour");
        options.NotesMode = true;
    }
    QTemporaryDir dir;
    TNvProject book;
    TNvDocxOptions options = DefaultDocxOptions();
};

TEST_F(NotesPreview, NothingToShowSaysSo)
{
    Scene(Chapter(book, QStringLiteral("One")), QStringLiteral("s"), QStringLiteral("text only"));
    const TNotesPreview p = BuildNotesPreview(book, options);
    // Without notes the message is text without a role, so here Roles does not run in step with
    // the lines.
    EXPECT_FALSE(p.HasNotes);
    EXPECT_EQ(p.Text(), QStringLiteral("There are no notes in the selected chapters, scenes or planning sections.\n"));
    EXPECT_TRUE(p.Roles.isEmpty()) << "the message line has no role";
}

TEST_F(NotesPreview, LinesAndRolesFollowTheWalk)
{
    // The blank line between the two aligned ones disappears, and the alignment marks come back
    // with a space inside them. Italic markup passes through as typed.
    Chapter(book, QStringLiteral("One"))->PutNotes(QStringLiteral("->centred<-\n\n->right->\n*it* stays"));
    TNvNode *two = Chapter(book, QStringLiteral("Two"));
    Scene(two, QStringLiteral("Scene"), QStringLiteral("x"))->PutNotes(QStringLiteral("before\n***\n\t\tlisted\n##>> Head"));
    TNvNode *anna = book.AddPerson(QStringLiteral("Anna"), -1, nullptr);
    anna->PutImageName(QStringLiteral("anna.png"));
    anna->PutNotes(QStringLiteral("tall"));
    options.SceneBreakText = QStringLiteral("***");

    const TNotesPreview p = BuildNotesPreview(book, options);
    ASSERT_TRUE(p.HasNotes);
    // Lines and roles are matched by index, 18 of each. A divider stands before the second chapter
    // and before the people section, but not before the first chapter. The notes line that equals
    // SceneBreakText comes out centred.
    const QStringList lines{
        "Harbour",
        "Chapter and Scene Notes / People and Places",
        "One",
        "-> centred <-",
        "-> right ->",
        "*it* stays",
        DividerLine(),
        "Two",
        "Scene",
        "before",
        "-> *** <-",
        "\t\tlisted",
        "##>> Head",
        DividerLine(),
        "People and Places",
        "Anna",
        PictureLine(QStringLiteral("Anna")),
        "tall",
    };
    const TPreviewLineRoles roles{R::Title,       R::Subtitle,    R::Chapter,     R::ChapterBody, R::ChapterBody,
                                  R::ChapterBody, R::Rule,        R::Chapter,     R::Scene,       R::SceneBody,
                                  R::SceneBody,   R::SceneBody,   R::SceneBody,   R::Rule,        R::Chapter,
                                  R::Scene,       R::SceneBody,   R::SceneBody};
    EXPECT_EQ(p.Lines, lines);
    EXPECT_TRUE(p.Roles == roles);
    EXPECT_EQ(p.PictureFiles, QStringList{dir.path() + QStringLiteral("/pictures/anna.png")});
}

TEST_F(NotesPreview, WriterLinesHoldNoLineBreaks)
{
    TPreviewWriter w(options);
    w.InSceneNotes = true;
    w.SceneBreak(QString());
    // A carriage return and a line feed each become one space, so "\r\n" leaves two. An entry that
    // held a real line break would show as two lines and put the roles out of step.
    w.AddLine(QStringLiteral("a\r\nb\nc"), R::Scene);
    w.InSceneNotes = false;
    w.Para(pkEmpty, 0, QString());
    w.Para(pkFlush, 0, QStringLiteral("flush"));
    // Four calls give three lines: the empty paragraph adds none. The role of body lines follows
    // InSceneNotes at the moment of the call.
    EXPECT_EQ(w.Lines, (QStringList{"", "a  b c", "flush"}));
    EXPECT_TRUE(w.Roles == (TPreviewLineRoles{R::SceneBody, R::Scene, R::ChapterBody}));
}

} // namespace
