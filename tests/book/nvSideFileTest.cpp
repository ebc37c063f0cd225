// What every side-file reader shares: a file the disk state does not list
// is not read, and a file too large or hostile is refused before it can
// cost memory.
#include "SideFileTestSupport.h"

#include <QFile>

using sidetest::BookFolder;

namespace {

struct Reader {
    const char *file;
    void (TNvProject::*read)();
};

const Reader Readers[] = {
    {"planning.xml", &TNvProject::ReadPlanning},
    {"publication.xml", &TNvProject::ReadPublication},
    {"register.xml", &TNvProject::ReadRegister},
    {"scenes.xml", &TNvProject::ReadSceneDetails},
};

using SideFileTest = BookFolder;

} // namespace

TEST_F(SideFileTest, AFileTheDiskStateDoesNotListIsNotRead)
{
    prepareReader();
    for (const Reader &r : Readers) {
        // Appeared after the folder was captured: the load does not know it.
        filetest::WriteBytes(path(QString::fromLatin1(r.file)), "not xml");
        EXPECT_EQ(sidetest::MessageOf([&] { (reader.*r.read)(); }), "<none>") << r.file;
    }
}

TEST_F(SideFileTest, AHugeFileIsRefusedUnread)
{
    for (const Reader &r : Readers) {
        const QString name = QString::fromLatin1(r.file);
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(300) * 1024 * 1024));  // sparse: costs no disk
        file.close();
        // Listed by hand: capturing the folder would read the whole file.
        reader.Folder = folder;
        reader.DiskState.SetValue(name, QStringLiteral("0123456789abcdef0123456789abcdef"));
        EXPECT_EQ(sidetest::MessageOf([&] { (reader.*r.read)(); }),
                  QStringLiteral("The file \"%1\" is too large to be read.").arg(name).toStdString());
        QFile::remove(path(name));
    }
}

TEST_F(SideFileTest, EntityDefinitionsAreRefused)
{
    const QByteArray billion = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n<r v=\"&c;\"/>";
    for (const Reader &r : Readers) {
        place(QString::fromLatin1(r.file), billion);
        EXPECT_EQ(sidetest::MessageOf([&] { (reader.*r.read)(); }),
                  "The XML holds a document type declaration (<!DOCTYPE>), which is not accepted.")
            << r.file;
    }
}

// A writer that cannot write keeps its flag, so the next save tries again.
TEST_F(SideFileTest, AFailedWriteKeepsTheFileMarkedForWriting)
{
    const struct {
        const char *file;
        void (TNvProject::*write)();
        bool TNvProject::*flag;
    } writers[] = {
        {"planning.xml", &TNvProject::WritePlanning, &TNvProject::PlanningDirty},
        {"publication.xml", &TNvProject::WritePublication, &TNvProject::PublicationDirty},
        {"register.xml", &TNvProject::WriteRegister, &TNvProject::RegisterDirty},
        {"scenes.xml", &TNvProject::WriteSceneDetails, &TNvProject::SceneDetailsDirty},
    };
    // Something for every file to hold.
    book.PeopleNode->Children.Add(new TNvNode(&book, nkPerson, QStringLiteral("anna")));
    auto *scene = new TNvNode(&book, nkScene, QStringLiteral("s1"));
    scene->SceneDetails.Status = scsDraft;
    book.UnusedNode->Children.Add(scene);
    for (const auto &w : writers) {
        const QString name = QString::fromLatin1(w.file);
        // Another program put the file there after the book last looked.
        filetest::WriteBytes(path(name), "theirs");
        book.*w.flag = true;
        book.SavingSuspended = false;
        EXPECT_EQ(sidetest::MessageOf([&] { (book.*w.write)(); }),
                  ("Outside change detected: " + name).toStdString());
        EXPECT_TRUE(book.*w.flag) << w.file;
        EXPECT_EQ(bytes(name), "theirs");
        QFile::remove(path(name));
    }
    book.SavingSuspended = false;
}
