// The People and Places register: "register.xml" written and read back,
// when it is written, and every refusal of a damaged file.
#include "SideFileTestSupport.h"

using sidetest::BookFolder;

namespace {

const QString File = QStringLiteral("register.xml");

// The node goes to the end of its parent's children, so the order of the calls is the order in the
// book. The returned pointer lets a caller fill in more fields or add nodes below it.
TNvNode *Add(TNvProject &book, TNvNode *parent, TNvNodeKind kind, const QString &id, const QString &title = {})
{
    auto *node = new TNvNode(&book, kind, id);
    node->PutTitle(title);
    // People, places and their folders stay out of the export. Reading the register gives its
    // items the same setting, so nodes made here match the ones read back.
    node->PutIncludeInExport(kind != nkPerson && kind != nkPlace && kind != nkPeopleFolder);
    parent->Children.Add(node);
    return node;
}

// What "project.xml" brings before the register is read: two scenes in
// Unused Material and one in the story.
void BuildStructure(TNvProject &book)
{
    // Other tests rely on these ids: "s1" is a scene a title change can point to, "u1" is an id
    // already in use, and "u1" and "u2" make the first free position in Unused Material 2.
    TNvNode *chapter = Add(book, book.RootNode, nkChapter, QStringLiteral("ch1"));
    Add(book, chapter, nkScene, QStringLiteral("s1"));
    Add(book, book.UnusedNode, nkScene, QStringLiteral("u1"));
    Add(book, book.UnusedNode, nkScene, QStringLiteral("u2"));
}

// Everything the register stores, one line per node, for comparing books.
std::string Dump(const TNvProject &book)
{
    QStringList lines;
    // Percent encoding turns line breaks, spaces and characters outside ASCII into visible codes,
    // so a text of many lines stays on its node's line.
    const auto text = [](const QString &s) { return QString::fromLatin1(s.toUtf8().toPercentEncoding()); };
    // The walk calls itself for the children, and a lambda can do that only through a named
    // std::function captured by reference.
    std::function<void(const TNvNode *, int)> walk = [&](const TNvNode *node, int depth) {
        QString line = QString(depth * 2, QLatin1Char(' '))
                       + QStringLiteral("%1 kind=%2 title=%3 text=%4 notes=%5 export=%6")
                             .arg(node->Id)
                             .arg(int(node->Kind))
                             .arg(text(node->Title), text(node->Text()), text(node->Notes))
                             .arg(node->IncludeInExport);
        // Folders have none of these fields, so they end with the part common to every node.
        if (node->Kind == nkPerson || node->Kind == nkPlace) {
            line += QStringLiteral(" image=%1 names=%2 rank=%3 short=%4")
                        .arg(node->ImageName, text(node->Names), text(node->Rank), text(node->ShortName));
            for (const TRegisterFact &f : node->Facts)
                line += QStringLiteral(" fact(%1|%2|%3)").arg(text(f.What), text(f.Value), text(f.Also));
            for (const TRegisterLink &l : node->Links)
                line += QStringLiteral(" link(%1|%2)").arg(l.To, text(l.Relation));
            for (const TRegisterTitleChange &c : node->TitleChanges)
                line += QStringLiteral(" change(%1|%2)").arg(c.From, text(c.Rank));
        }
        lines.append(line);
        // Children are visited in their stored order and indented by depth, so a moved item or a
        // changed parent gives a different dump.
        for (const TNvNode *child : node->Children)
            walk(child, depth + 1);
    };
    // The story itself is left out because the register does not store it. The walk through Unused
    // Material includes its scenes, which makes the position of an item between them visible.
    walk(book.PeopleNode, 0);
    walk(book.UnusedNode, 0);
    // Dismissals belong to the book and not to a node, so they follow after both trees.
    for (const TNameDismissal &d : book.NameDismissals)
        lines.append(QStringLiteral("dismissed %1 %2").arg(d.Item, text(d.Found)));
    return lines.join(QLatin1Char('\n')).toStdString();
}

QByteArray B64(const QString &s)
{
    return s.toUtf8().toBase64();
}

// An item element with the attributes every item needs.
QByteArray Item(const QByteArray &id, const QByteArray &kind, const QByteArray &more = {},
                const QByteArray &body = {})
{
    // The title is always "T" in Base64, which the title test relies on when it replaces that
    // exact attribute. Text and notes are present but empty, since a missing one is refused.
    QByteArray e = "<item id=\"" + id + "\" kind=\"" + kind + "\" title=\"" + B64(QStringLiteral("T")) +
                   "\" text=\"\" notes=\"\"";
    // This adds just what the kind requires: names for a person or place, and rank below for a
    // person alone. The misspelt kind "Person" therefore gets names but no rank.
    if (kind != "folder")
        e += " names=\"\"";
    if (kind == "person")
        e += " rank=\"\"";
    // Further attributes go in as written, so a test can pass a damaged value or none.
    e += " " + more;
    return body.isEmpty() ? e + "/>" : e + ">" + body + "</item>";
}

QByteArray Register(const QByteArray &body, const QByteArray &root = "people-and-places version=\"1\"")
{
    // The root argument carries the attributes too, and the closing tag takes only the part before
    // the first space. A root of "register version=\"1\"" therefore closes as "register", which
    // leaves the XML well formed while its name is wrong.
    return "<?xml version=\"1.0\"?>\n<" + root + ">" + body + "</" + root.split(' ').first() + ">";
}

class RegisterTest : public BookFolder
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then both books get the same scenes. The register does not
        // store scenes, so the reader needs them in place before it can put items between them.
        BookFolder::SetUp();
        BuildStructure(book);
        BuildStructure(reader);
    }

    void writeAndRead()
    {
        // The flag makes sure that WriteRegister has a reason to write, whatever the test changed
        // in the tree by hand.
        book.RegisterDirty = true;
        book.WriteRegister();
        prepareReader();
        // Setting the reader's flag first lets a test prove that reading clears it.
        reader.RegisterDirty = true;
        reader.ReadRegister();
    }
};

} // namespace

TEST_F(RegisterTest, EveryFieldSurvivesAWriteAndARead)
{
    TNvNode *anna = Add(book, book.PeopleNode, nkPerson, QStringLiteral("anna"),
                        QStringLiteral("Anna \U0001F600 <&> \"Sister\""));
    // U+000B and U+0001 cannot appear in XML 1.0, so the text survives only because it is stored
    // as Base64. The repeated word adds 150,000 characters.
    anna->PutText(QStringLiteral("Tall.\nU+000B \v and \x01 kept\n") + QStringLiteral("long ").repeated(30000));
    // The notes are mostly unusual white space, a line separator, a no-break space and a tab, so
    // trimming or tidying would change them.
    anna->PutNotes(QStringLiteral("\u00e9\u2028\u00a0\t"));
    // The name has to follow the pattern the reader accepts, "entry-" and a known extension in
    // small letters, or the read would refuse the whole file.
    anna->PutImageName(QStringLiteral("entry-0f8fad5b-d9cb-469f-a165-70867728950e.jpeg"));
    anna->Names = QStringLiteral("Annie\nAnn");
    anna->Rank = QStringLiteral("Lady");
    anna->ShortName = QStringLiteral("A.");
    anna->Facts = {{QStringLiteral("Born"), QStringLiteral("1820"), QStringLiteral("in Bath")},
                   {QStringLiteral("Eyes"), QStringLiteral("grey"), QString()}};
    // A title change may name a scene that is not in the book. It is kept as it is, unlike a link
    // to a missing person.
    anna->TitleChanges = {{QStringLiteral("s1"), QStringLiteral("Countess")},
                          {QStringLiteral("no-such-scene"), QString()}};
    TNvNode *family = Add(book, book.PeopleNode, nkPeopleFolder, QStringLiteral("family"), QStringLiteral("Family"));
    family->PutText(QStringLiteral("folder text"));
    family->PutNotes(QStringLiteral("folder notes"));
    // An empty title is allowed, and a folder inside a folder checks that the nesting is kept.
    TNvNode *inner = Add(book, family, nkPeopleFolder, QStringLiteral("inner"), QString());
    TNvNode *ben = Add(book, inner, nkPerson, QStringLiteral("ben"), QStringLiteral("Ben"));
    TNvNode *inn = Add(book, family, nkPlace, QStringLiteral("inn"), QStringLiteral("The Inn"));
    inn->Names = QStringLiteral("The Bell");
    inn->Facts = {{QStringLiteral("Sign"), QStringLiteral("a bell"), QString()}};
    // Anna comes before Ben in the file, so her link names a person who has not been read yet. The
    // reader must not refuse it for that.
    anna->Links = {{QStringLiteral("ben"), QStringLiteral("brother")}};
    ben->Links = {{QStringLiteral("anna"), QString()}};
    // Unused Material: a person between the two scenes, a folder at the end.
    auto *cut = new TNvNode(&book, nkPerson, QStringLiteral("cut"));
    cut->PutTitle(QStringLiteral("Cut person"));
    cut->PutIncludeInExport(false);
    // Inserting at 1 puts the person between "u1" and "u2". The order comes back right only if the
    // position is stored with the item.
    book.UnusedNode->Children.Insert(1, cut);
    TNvNode *spare = Add(book, book.UnusedNode, nkPeopleFolder, QStringLiteral("spare"), QStringLiteral("Spare"));
    Add(book, spare, nkPlace, QStringLiteral("field"), QStringLiteral("Field"));
    // A dismissal can belong to a scene or to a person, and the text that was found may be empty.
    book.NameDismissals = {{QStringLiteral("s1"), QStringLiteral("Anne \U0001F600")},
                           {QStringLiteral("anna"), QString()}};

    writeAndRead();
    EXPECT_EQ(Dump(reader), Dump(book));
    EXPECT_FALSE(reader.RegisterDirty);
    // "cut" must be back at index 1. The checks that follow look at an item inside a folder, which
    // must be found by its id and sit under the right parent.
    EXPECT_EQ(reader.UnusedNode->GetChild(1)->Id, QStringLiteral("cut"));
    ASSERT_NE(reader.FindById(QStringLiteral("field")), nullptr);
    EXPECT_EQ(reader.FindById(QStringLiteral("field"))->Parent()->Id, QStringLiteral("spare"));
}

// The layout and what is left out: links that name no person, empty
// optional values, positions only in Unused Material.
TEST_F(RegisterTest, WritesTheDocumentInItsOwnLayout)
{
    TNvNode *anna = Add(book, book.PeopleNode, nkPerson, QStringLiteral("anna"), QStringLiteral("A"));
    Add(book, book.PeopleNode, nkPlace, QStringLiteral("inn"), QStringLiteral("I"));
    // Of the three links, the one to a place and the one to an unknown id are left out of the
    // file. The link to "anna" stays, because she is a person, even though it points to herself.
    anna->Links = {{QStringLiteral("inn"), QStringLiteral("x")},
                   {QStringLiteral("gone"), QStringLiteral("x")},
                   {QStringLiteral("anna"), QStringLiteral("B")}};
    // The third value, Also, is empty, so the written fact has no "also" attribute.
    anna->Facts = {{QStringLiteral("W"), QStringLiteral("V"), QString()}};
    // This change names the same unknown id as one of the links, yet it is written: scenes are not
    // looked up the way people are.
    anna->TitleChanges = {{QStringLiteral("gone"), QStringLiteral("R")}};
    Add(book, book.UnusedNode, nkPeopleFolder, QStringLiteral("f"), QStringLiteral("F"));
    book.NameDismissals = {{QStringLiteral("anna"), QStringLiteral("A")}};
    book.RegisterDirty = true;
    book.WriteRegister();
    // The bytes fix the order of the parts inside a person, changes first, then links, then facts.
    // Position 2 counts the two scenes that stand before the folder in Unused Material, though
    // they are not in this file themselves.
    EXPECT_EQ(bytes(File),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<people-and-places version=\"1\">\n"
              "  <items>\n"
              "    <item id=\"anna\" kind=\"person\" title=\"QQ==\" text=\"\" notes=\"\" names=\"\" rank=\"\">\n"
              "      <change from=\"gone\" rank=\"Ug==\"/>\n"
              "      <link to=\"anna\" relation=\"Qg==\"/>\n"
              "      <fact what=\"Vw==\" value=\"Vg==\"/>\n"
              "    </item>\n"
              "    <item id=\"inn\" kind=\"place\" title=\"SQ==\" text=\"\" notes=\"\" names=\"\"/>\n"
              "  </items>\n"
              "  <unused>\n"
              "    <item id=\"f\" kind=\"folder\" position=\"2\" title=\"Rg==\" text=\"\" notes=\"\"/>\n"
              "  </unused>\n"
              "  <dismissed item=\"anna\" found=\"QQ==\"/>\n"
              "</people-and-places>\n");
}

TEST_F(RegisterTest, FileIsMadeOnlyForRegisterDataAndKeptOnceItExists)
{
    // Even with both flags set, a book without people, places or dismissals gets no file. The
    // register's flag is still cleared, as there is nothing left to save.
    book.RegisterDirty = true;
    book.Modified = true;
    book.WriteRegister();
    EXPECT_FALSE(QFileInfo::exists(path(File)));
    EXPECT_FALSE(book.RegisterDirty);

    // Nothing marked, nothing modified, nothing typed: left alone.
    TNvNode *anna = Add(book, book.PeopleNode, nkPerson, QStringLiteral("anna"));
    // Anna was added to the tree by hand, which sets no flag. With Modified off as well, the write
    // finds no reason to act although there is now something to store.
    book.Modified = false;
    book.WriteRegister();
    EXPECT_FALSE(QFileInfo::exists(path(File)));

    // Typing in a person is enough, and the save takes its flags.
    anna->PutTextDirty(true);
    anna->PutNotesDirty(true);
    book.WriteRegister();
    ASSERT_TRUE(QFileInfo::exists(path(File)));
    // The write has saved what was typed, so it takes back both flags; otherwise the next save
    // would count them again.
    EXPECT_FALSE(anna->TextDirty);
    EXPECT_FALSE(anna->NotesDirty);

    // With Anna gone the register is empty again, but the file exists now. It is therefore
    // rewritten with an empty items element, since the old content would bring her back at the
    // next read.
    book.DeleteNode(anna);
    book.WriteRegister();
    EXPECT_EQ(bytes(File), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<people-and-places version=\"1\">\n  <items/>\n</people-and-places>\n");
}

// Typing in Unused Material counts only when register items lie there.
TEST_F(RegisterTest, TypingInUnusedMaterialCountsWhenItHoldsRegisterItems)
{
    Add(book, book.PeopleNode, nkPerson, QStringLiteral("anna"));
    // The typing is in a scene, whose text is not part of the register. Anna alone does not cause
    // a write either, as nothing about her is marked.
    book.FindById(QStringLiteral("u1"))->PutTextDirty(true);
    book.WriteRegister();
    EXPECT_FALSE(QFileInfo::exists(path(File)));
    // The flag on "u1" is still set from before. What changes is that Unused Material now holds a
    // place, and that makes the typing count.
    Add(book, book.UnusedNode, nkPlace, QStringLiteral("old"));
    book.WriteRegister();
    EXPECT_TRUE(QFileInfo::exists(path(File)));
}

TEST_F(RegisterTest, PositionsInUnusedMaterialOutsideTheListAppend)
{
    // With two scenes there, 0 to 2 are real places and 2 is already the end. A position of 3 is
    // past the end, and "-1", "x", " 1" and a number too large for 32 bits are not taken as
    // positions, so all of these append at 2, as does a missing one.
    const struct {
        QByteArray position;
        int index;
    } cases[] = {
        {"position=\"0\"", 0}, {"position=\"1\"", 1}, {"position=\"2\"", 2},  {"position=\"3\"", 2},
        {"position=\"-1\"", 2}, {"position=\"x\"", 2}, {"position=\" 1\"", 2}, {"position=\"99999999999\"", 2},
        {"", 2},
    };
    for (const auto &c : cases) {
        place(File, Register("<unused>" + Item("p", "person", c.position) + "</unused>"));
        reader.ReadRegister();
        TNvNode *p = reader.FindById(QStringLiteral("p"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->IndexInParent(), c.index) << c.position.toStdString();
        // Taking the item out restores the two scenes and frees the id "p". Otherwise the next
        // case would be refused as a repeated item.
        reader.UnusedNode->Children.Remove(p);
    }
}

TEST_F(RegisterTest, ReadingCutsTitlesAndNormalisesLineEnds)
{
    // Seventy of these characters take 140 UTF-16 units. The cut to 60 counts whole characters, so
    // 120 units remain and no pair is split in the middle.
    const QString title = QStringLiteral("\U0001F600").repeated(70);
    place(File, Register("<items>" + Item("p", "person") + "</items>"));
    QByteArray content = bytes(File);
    // The document is first built with the helper and then changed by exact matches, so these
    // patterns depend on how Item writes its attributes.
    content.replace("title=\"" + B64(QStringLiteral("T")) + "\"", "title=\"" + B64(title) + "\"");
    content.replace("text=\"\"", "text=\"" + B64(QStringLiteral("a\r\nb\rc")) + "\"");
    content.replace("notes=\"\"", "notes=\"" + B64(QStringLiteral("\r\n")) + "\"");
    place(File, content);
    reader.ReadRegister();
    TNvNode *p = reader.FindById(QStringLiteral("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Title, QStringLiteral("\U0001F600").repeated(60));
    // Both "\r\n" and a lone "\r" become one "\n". The notes hold nothing but a line end, which
    // must be normalised and not dropped.
    EXPECT_EQ(p->Text(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(p->Notes, QStringLiteral("\n"));
    EXPECT_FALSE(p->IncludeInExport);
    // Filling in a text while reading is not typing, so the item must not look changed.
    EXPECT_FALSE(p->TextDirty);
}

TEST_F(RegisterTest, EmptyAndMissingOptionalValuesReadAsEmpty)
{
    // The first person has "short" and "also" present but empty, the second has neither. Both must
    // read as empty, and a fact without any content must still count as a fact.
    place(File, Register("<items>" + Item("p", "person", "short=\"\"", "<fact what=\"\" value=\"\" also=\"\"/>") +
                         Item("q", "person", {}, "<fact what=\"\" value=\"\"/>") + "</items>"));
    reader.ReadRegister();
    for (const char *id : {"p", "q"}) {
        const TNvNode *n = reader.FindById(QString::fromLatin1(id));
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n->ShortName.isEmpty());
        ASSERT_EQ(n->Facts.size(), 1);
        EXPECT_TRUE(n->Facts[0].Also.isEmpty());
    }
}

TEST_F(RegisterTest, DamagedFilesAreRefusedWithTheirMessage)
{
    const QString unknown = QStringLiteral("Unknown People and Places data.");
    // This item is valid by itself. It is used twice in one document to show that an id may not be
    // repeated between the items and Unused Material.
    const QByteArray person = Item("p", "person");
    // Unknown parts are refused here, where the publication reader skips them. Links and title
    // changes belong to people alone, and a folder may not hold facts. An id must be well formed
    // and new to the whole book, so "u1", a scene, is taken. A missing attribute or one with
    // unusual Base64 is named in the message.
    const struct {
        QByteArray content;
        QString message;
    } cases[] = {
        {Register("", "people-and-places version=\"2\""), QStringLiteral("Unsupported People and Places file.")},
        {Register("", "people-and-places"), QStringLiteral("Unsupported People and Places file.")},
        {Register("", "register version=\"1\""), QStringLiteral("Unsupported People and Places file.")},
        {Register("<people/>"), unknown},
        {Register("<items><person id=\"p\"/></items>"), unknown},
        {Register("<items>" + Item("p", "person", {}, "<item/>") + "</items>"), unknown},
        {Register("<items>" + Item("p", "place", {}, "<link to=\"q\" relation=\"\"/>") + "</items>"), unknown},
        {Register("<items>" + Item("p", "place", {}, "<change from=\"s1\" rank=\"\"/>") + "</items>"), unknown},
        {Register("<items>" + Item("f", "folder", {}, "<fact what=\"\" value=\"\"/>") + "</items>"), unknown},
        {Register("<items>" + Item("a b", "person") + "</items>"),
         QStringLiteral("Invalid or repeated People and Places item: a b")},
        {Register("<items>" + Item("people", "folder") + "</items>"),
         QStringLiteral("Invalid or repeated People and Places item: people")},
        {Register("<items>" + Item("u1", "person") + "</items>"),
         QStringLiteral("Invalid or repeated People and Places item: u1")},
        {Register("<items>" + person + "</items><unused>" + person + "</unused>"),
         QStringLiteral("Invalid or repeated People and Places item: p")},
        {Register("<items>" + Item("f", "folder", {}, Item("f", "place")) + "</items>"),
         QStringLiteral("Invalid or repeated People and Places item: f")},
        {Register("<items>" + Item("p", "Person") + "</items>"),
         QStringLiteral("Unknown People and Places kind: Person")},
        {Register("<items><item id=\"p\" kind=\"scene\"/></items>"),
         QStringLiteral("Unknown People and Places kind: scene")},
        {Register("<items><item id=\"p\" kind=\"person\" text=\"\" notes=\"\" names=\"\" rank=\"\"/></items>"),
         QStringLiteral("Missing People and Places data: title")},
        {Register("<items><item id=\"p\" kind=\"folder\" title=\"\" notes=\"\"/></items>"),
         QStringLiteral("Missing People and Places data: text")},
        {Register("<items><item id=\"p\" kind=\"place\" title=\"\" text=\"\" notes=\"\"/></items>"),
         QStringLiteral("Missing People and Places data: names")},
        {Register("<items><item id=\"p\" kind=\"person\" title=\"\" text=\"\" notes=\"\" names=\"\"/></items>"),
         QStringLiteral("Missing People and Places data: rank")},
        {Register("<items>" + Item("p", "person", {}, "<fact what=\"\"/>") + "</items>"),
         QStringLiteral("Missing People and Places data: value")},
        {Register("<items>" + Item("p", "person", {}, "<link to=\"q\"/>") + "</items>"),
         QStringLiteral("Missing People and Places data: relation")},
        {Register("<dismissed item=\"p\"/>"), QStringLiteral("Missing People and Places data: found")},
        {Register("<items>" + Item("p", "person", "short=\"QR==\"") + "</items>"),
         QStringLiteral("Invalid People and Places data: short")},
        {Register("<items>" + Item("p", "person", {}, "<fact what=\"\" value=\"\" also=\"QUJ=\"/>") + "</items>"),
         QStringLiteral("Invalid People and Places data: also")},
        {Register("<items>" + Item("p", "person", "short=\"QQ\"") + "</items>"),
         QStringLiteral("Invalid Base64 data: its length is not a multiple of four.")},
        {Register("<items>" + Item("p", "person", {}, "<link to=\"a/b\" relation=\"\"/>") + "</items>"),
         QStringLiteral("Invalid link between people.")},
        {Register("<items>" + Item("p", "person", {}, "<change rank=\"\"/>") + "</items>"),
         QStringLiteral("Invalid change of title position.")},
        {Register("<dismissed item=\"../x\" found=\"\"/>"), QStringLiteral("Invalid dismissed warning.")},
        {Register("<dismissed found=\"\"/>"), QStringLiteral("Invalid dismissed warning.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        place(File, c.content);
        EXPECT_EQ(sidetest::MessageOf([&] { reader.ReadRegister(); }), c.message.toStdString());
        // A refused file leaves nothing of itself in the book.
        EXPECT_EQ(reader.PeopleNode->GetChildCount(), 0);
        // The two scenes from the set-up are all that may remain. Some documents hold a good item
        // before the damaged one, and that item has to go again too. The next case uses the same
        // reader, so a leftover "p" would count as repeated.
        EXPECT_EQ(reader.UnusedNode->GetChildCount(), 2);
        EXPECT_EQ(reader.FindById(QStringLiteral("p")), nullptr);
    }
}

// A person's picture is a file of the book's "pictures" folder: only a
// name the book itself would give is taken.
TEST_F(RegisterTest, PictureNamesMustBeEntryPicturesOfTheBook)
{
    // A name needs the "entry-" start, a known extension in small letters and no path parts. An
    // image attribute that is present but empty is refused, whereas an empty "short" is accepted.
    const struct {
        QByteArray image;
        bool accepted;
    } cases[] = {
        {"entry-0f8fad5b-d9cb-469f-a165-70867728950e.png", true},
        {"entry-x.tiff", true},
        {"entry-x.PNG", false},
        {"entry-x.svg", false},
        {"entry-x", false},
        {"entry-../../secret.png", false},
        {"entry-a/b.png", false},
        {"photo.png", false},
        {"", false},
    };
    for (const auto &c : cases) {
        place(File, Register("<items>" + Item("p", "person", "image=\"" + c.image + "\"") + "</items>"));
        const std::string message = sidetest::MessageOf([&] { reader.ReadRegister(); });
        EXPECT_EQ(message, c.accepted ? "<none>" : "Invalid copied picture.") << c.image.toStdString();
        if (c.accepted) {
            EXPECT_EQ(reader.FindById(QStringLiteral("p"))->ImageName, QString::fromLatin1(c.image));
        }
        // An accepted picture leaves its person in the tree, so the tree is emptied to free the id
        // "p" for the next case.
        reader.PeopleNode->Children.Clear();
    }
}

TEST_F(RegisterTest, BrokenXmlIsRefused)
{
    // The first document ends after 80 bytes, inside the value of the item's kind. The second
    // opens 2,000 nested elements and closes none of them.
    const QByteArray cases[] = {
        Register("<items>" + Item("p", "person")).left(80),
        Register(QByteArray("<items>").repeated(2000)),
    };
    for (const QByteArray &content : cases) {
        place(File, content);
        // Any message will do here, but the tree must stay empty, including whatever was read
        // before the error.
        EXPECT_NE(sidetest::MessageOf([&] { reader.ReadRegister(); }), "<none>");
        EXPECT_EQ(reader.PeopleNode->GetChildCount(), 0);
    }
}

TEST_F(RegisterTest, ReadingEmptiesTheDismissalsAndMissingFileLeavesTheTree)
{
    // No register is written in this test. Reading must still drop the old dismissal and clear the
    // flag, so that nothing from an earlier state remains, while the scenes in Unused Material
    // stay where they are.
    reader.NameDismissals = {{QStringLiteral("x"), QStringLiteral("y")}};
    reader.RegisterDirty = true;
    prepareReader();
    reader.ReadRegister();
    EXPECT_TRUE(reader.NameDismissals.isEmpty());
    EXPECT_FALSE(reader.RegisterDirty);
    EXPECT_EQ(reader.UnusedNode->GetChildCount(), 2);
}
