// Story planning: the setters, and "planning.xml" written and read back.
#include "SideFileTestSupport.h"

using sidetest::BookFolder;
using sidetest::EventCounter;

namespace {

const QString File = QStringLiteral("planning.xml");

// Encodes the UTF-8 bytes, the form in which section texts stand in the file.
QByteArray B64(const char *utf8)
{
    return QByteArray(utf8).toBase64();
}

// Takes the root attributes as raw text, so a case can leave out or misspell the version or the
// structure. The body is placed unchecked too.
QByteArray Planning(const QByteArray &rootAttributes, const QByteArray &body = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<story-planning " + rootAttributes + ">" + body
           + "</story-planning>\n";
}

using PlanningTest = BookFolder;

} // namespace

TEST_F(PlanningTest, EverySectionAndStructureSurvivesAWriteAndARead)
{
    // 23 characters repeated 20000 times: 460000 characters, or 480000 bytes in UTF-8 and 640000
    // in Base64, all in a single attribute.
    const QString longText = QString(QStringLiteral("a long planning text \u00e9 ")).repeated(20000);
    TPlanningNotes notes;
    // XML 1.0 does not allow U+000B even as a character reference. It survives because the text is
    // stored as Base64.
    notes[pnPremise] = QStringLiteral("Emoji \U0001F600, tab\tand U+000B \v kept");
    // Line breaks in a plain attribute would be read back as spaces, and the markup characters
    // would need escaping; Base64 avoids both.
    notes[pnSynopsis] = QStringLiteral("Line one\nLine two\n\n<&\"'> ]]>");
    notes[pnThemes] = longText;
    notes[pnCharacterArcs] = QString();  // stays out of the file
    // A single space counts as text and has to come back, unlike the empty section above.
    notes[pnSubplots] = QStringLiteral(" ");
    for (int i = pnThreeSetup; i < PlanningSectionCount; ++i)
        notes[i] = QStringLiteral("Section %1: d\u00e9nouement \u2028 \u00a0").arg(i);

    for (TPlanningStructure structure : {psNone, psThreeAct, psFiveAct}) {
        SCOPED_TRACE(int(structure));
        book.SetPlanningStructure(structure);
        // Sets the sections of both structures whichever one is chosen: the structure does not
        // decide which texts are stored.
        for (int i = 0; i < PlanningSectionCount; ++i)
            book.SetPlanningNote(TPlanningSection(i), notes[i]);
        // Set by hand because WritePlanning does nothing on a clean book, and in later rounds the
        // texts are the same as before.
        book.PlanningDirty = true;
        book.WritePlanning();
        EXPECT_FALSE(book.PlanningDirty);
        EXPECT_FALSE(bytes(File).contains("character-arcs"));

        prepareReader();
        // Starts dirty so that the last check of the round proves that reading clears the flag.
        reader.PlanningDirty = true;
        reader.ReadPlanning();
        EXPECT_EQ(reader.PlanningStructure, structure);
        for (int i = 0; i < PlanningSectionCount; ++i)
            EXPECT_EQ(reader.GetPlanningNote(TPlanningSection(i)), notes[i]) << i;
        EXPECT_FALSE(reader.PlanningDirty);
    }
}

// The layout of the file: declaration, indented elements, attributes in
// order, only the sections that hold text, in section order.
TEST_F(PlanningTest, WritesTheDocumentInItsOwnLayout)
{
    // Set in the reverse of the order expected in the file, so the output must follow the section
    // order and not the order of the calls.
    book.SetPlanningNote(pnFiveDenouement, QStringLiteral("End"));
    book.SetPlanningNote(pnPremise, QStringLiteral("Start"));
    book.SetPlanningStructure(psFiveAct);
    book.WritePlanning();
    // "Start" is five bytes and needs one padding sign, giving U3RhcnQ=; "End" is three bytes and
    // needs none, giving RW5k.
    EXPECT_EQ(bytes(File), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<story-planning version=\"1\" structure=\"five\">\n"
                           "  <section id=\"premise\" text=\"U3RhcnQ=\"/>\n"
                           "  <section id=\"five-denouement\" text=\"RW5k\"/>\n"
                           "</story-planning>\n");
}

TEST_F(PlanningTest, WritesOnlyWhenDirtyAndAnEmptyPlanOnceItWasDirty)
{
    // Nothing was set, so no file may appear: a book without planning stays without planning.xml.
    book.WritePlanning();
    EXPECT_FALSE(QFileInfo::exists(path(File)));

    book.SetPlanningNote(pnThemes, QStringLiteral("x"));
    // The text is back where it began, yet the flag stays set, because it records that something
    // changed and does not compare with the file.
    book.SetPlanningNote(pnThemes, QString());
    EXPECT_TRUE(book.PlanningDirty);
    book.WritePlanning();
    // An empty plan is written out instead of being skipped; otherwise a file from an earlier save
    // would keep the deleted text.
    EXPECT_EQ(bytes(File), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<story-planning version=\"1\" structure=\"none\"/>\n");
}

TEST_F(PlanningTest, FolderWithoutTheFileKeepsTheDefaults)
{
    prepareReader();
    // A missing file is not an error, since WritePlanning makes none for a book that has no
    // planning.
    reader.ReadPlanning();
    EXPECT_EQ(reader.PlanningStructure, psNone);
    for (int i = 0; i < PlanningSectionCount; ++i)
        EXPECT_TRUE(reader.GetPlanningNote(TPlanningSection(i)).isEmpty());
}

TEST_F(PlanningTest, DamagedFilesAreRefusedWithTheirMessage)
{
    // Matching is strict: "Three" is not "three", and a missing structure is refused instead of
    // read as none. The repeated premise is refused although its first text is empty, so a section
    // counts as seen by its id. " QQ==" has five characters but is reported for its space, which
    // shows that the alphabet is checked before the length.
    const struct {
        QByteArray content;
        QString message;
    } cases[] = {
        {Planning("version=\"2\" structure=\"none\""), QStringLiteral("Unsupported story planning file.")},
        {Planning("structure=\"none\""), QStringLiteral("Unsupported story planning file.")},
        {"<planning version=\"1\" structure=\"none\"/>", QStringLiteral("Unsupported story planning file.")},
        {Planning("version=\"1\" structure=\"Three\""), QStringLiteral("Unknown story structure.")},
        {Planning("version=\"1\""), QStringLiteral("Unknown story structure.")},
        {Planning("version=\"1\" structure=\"three\"", "<note/>"), QStringLiteral("Unknown story planning data.")},
        {Planning("version=\"1\" structure=\"three\"", "<section id=\"epilogue\" text=\"\"/>"),
         QStringLiteral("Unknown planning section: epilogue")},
        {Planning("version=\"1\" structure=\"three\"", "<section text=\"\"/>"),
         QStringLiteral("Unknown planning section: ")},
        {Planning("version=\"1\" structure=\"three\"",
                  "<section id=\"premise\" text=\"\"/><section id=\"premise\" text=\"" + B64("b") + "\"/>"),
         QStringLiteral("Duplicate planning section: premise")},
        {Planning("version=\"1\" structure=\"three\"", "<section id=\"themes\"/>"),
         QStringLiteral("Missing planning text: themes")},
        // "QR==" decodes to "A" but is not how "A" is written.
        {Planning("version=\"1\" structure=\"three\"", "<section id=\"themes\" text=\"QR==\"/>"),
         QStringLiteral("Invalid planning section: themes")},
        {Planning("version=\"1\" structure=\"three\"", "<section id=\"themes\" text=\"QQ\"/>"),
         QStringLiteral("Invalid Base64 data: its length is not a multiple of four.")},
        {Planning("version=\"1\" structure=\"three\"", "<section id=\"themes\" text=\"QQ=!\"/>"),
         QStringLiteral("Invalid Base64 data: a character outside the Base64 alphabet.")},
        {Planning("version=\"1\" structure=\"three\"", "<section id=\"themes\" text=\"QQ==QQ==\"/>"),
         QStringLiteral("Invalid Base64 data: padding in the middle.")},
        {Planning("version=\"1\" structure=\"three\"", "<section id=\"themes\" text=\" QQ==\"/>"),
         QStringLiteral("Invalid Base64 data: a character outside the Base64 alphabet.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        place(File, c.content);
        // Gives the reader a text that a half-finished read would overwrite.
        reader.SetPlanningNote(pnPremise, QStringLiteral("kept"));
        EXPECT_EQ(sidetest::MessageOf([&] { reader.ReadPlanning(); }), c.message.toStdString());
        // In the duplicate case an empty premise comes before the error, so parsed sections may
        // not reach the book until the whole file has been accepted.
        EXPECT_EQ(reader.GetPlanningNote(pnPremise), QStringLiteral("kept"));
    }
}

TEST_F(PlanningTest, BrokenXmlIsRefused)
{
    // A file cut off inside an attribute, one that goes on in zero bytes, and one with 5000 nested
    // elements left open. The wording of these errors is left free; what counts is that reading
    // raises one.
    const QByteArray cases[] = {
        "<story-planning version=\"1\" structure=\"none\"><section id=\"premise\" text=\"",
        QByteArray("<story-planning version=\"1\" structure=\"none\">") + QByteArray(100, '\0'),
        QByteArray("<story-planning version=\"1\" structure=\"none\">").append(QByteArray("<a>").repeated(5000)),
    };
    for (const QByteArray &content : cases) {
        place(File, content);
        EXPECT_NE(sidetest::MessageOf([&] { reader.ReadPlanning(); }), "<none>");
        EXPECT_EQ(reader.PlanningStructure, psNone);
    }
}

TEST_F(PlanningTest, WhiteSpaceAndCommentsBetweenSectionsAreAllowed)
{
    // The subplots section has an empty text attribute, which is accepted. Leaving the attribute
    // out is the error "Missing planning text".
    place(File, Planning("version=\"1\" structure=\"three\"",
                         "\n  <!-- a note -->\n  <section id=\"three-setup\" text=\"" + B64("Act one") +
                             "\"/>\n\n  <section id=\"subplots\" text=\"\"/>\n"));
    reader.ReadPlanning();
    EXPECT_EQ(reader.PlanningStructure, psThreeAct);
    EXPECT_EQ(reader.GetPlanningNote(pnThreeSetup), QStringLiteral("Act one"));
    EXPECT_TRUE(reader.GetPlanningNote(pnSubplots).isEmpty());
}

TEST_F(PlanningTest, SettersMarkPlanningDirtyWithoutModifyingTheBook)
{
    EventCounter events(book);
    // Contains a Windows line end and a lone carriage return; the setter turns both into a line
    // feed before storing.
    book.SetPlanningNote(pnThreeSetup, QStringLiteral("one\r\ntwo\rthree"));
    EXPECT_EQ(book.GetPlanningNote(pnThreeSetup), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(events.count, 1);
    EXPECT_TRUE(book.PlanningDirty);
    // Planning has its own dirty flag, so editing it does not mark the book's structure as
    // modified.
    EXPECT_FALSE(book.Modified);

    // The same text with other line ends is no change.
    book.PlanningDirty = false;
    // The new text is compared after its line ends are converted. This one becomes
    // "one\ntwo\nthree", equal to what is stored, so there is neither an event nor a dirty flag.
    book.SetPlanningNote(pnThreeSetup, QStringLiteral("one\r\ntwo\nthree"));
    EXPECT_EQ(events.count, 1);
    EXPECT_FALSE(book.PlanningDirty);

    // Switching structures hides nothing and deletes nothing.
    book.SetPlanningStructure(psThreeAct);
    // Repeating the current structure is no change. With the one event from the note, the two real
    // switches bring the count to three.
    book.SetPlanningStructure(psThreeAct);
    book.SetPlanningStructure(psNone);
    EXPECT_EQ(events.count, 3);
    EXPECT_EQ(book.GetPlanningNote(pnThreeSetup), QStringLiteral("one\ntwo\nthree"));
    EXPECT_FALSE(book.Modified);
}

TEST_F(PlanningTest, WriteBlockedBookKeepsItsPlanning)
{
    EventCounter events(book);
    // The first round locks the book and the second suspends saving, so each block is tested
    // without the help of the other.
    for (int blocked = 0; blocked < 2; ++blocked) {
        book.BookLocked = blocked == 0;
        book.SavingSuspended = blocked == 1;
        // A blocked setter returns quietly: no exception, no event, and the old value stays.
        book.SetPlanningNote(pnPremise, QStringLiteral("x"));
        book.SetPlanningStructure(psFiveAct);
        EXPECT_TRUE(book.GetPlanningNote(pnPremise).isEmpty());
        EXPECT_EQ(book.PlanningStructure, psNone);
        EXPECT_FALSE(book.PlanningDirty);
    }
    EXPECT_EQ(events.count, 0);
    book.SavingSuspended = false;
    book.BookLocked = false;
}
