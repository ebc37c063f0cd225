// Publication settings: the defaults, the checks and change test of
// SetPublication, link lines, and "publication.xml" written and read back.
#include "SideFileTestSupport.h"

using sidetest::BookFolder;
using sidetest::EventCounter;

namespace {

const QString File = QStringLiteral("publication.xml");
// These are just the eight opening bytes of the PNG format as Base64 text, not a picture that
// could be shown. The tests use them as image data, which works as long as the settings code does
// not try to decode the image.
const QString Png = QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n").toBase64());
// Four bytes give eight Base64 characters, two of them padding. The value differs from Png, so
// putting one in place of the other is a real change of data.
const QString Jpeg = QString::fromLatin1(QByteArray("\xff\xd8\xff\xe0").toBase64());

// The two flags stand side by side as plain bools, heading first and toc second, so the compiler
// does not notice when a caller swaps them.
TPublicationSection Section(TPublicationSectionKind kind, const QString &title, const QString &text,
                            bool heading, bool toc, TPublicationPictures pictures = {})
{
    TPublicationSection s;
    s.Kind = kind;
    s.Title = title;
    s.Text = text;
    s.Heading = heading;
    s.Toc = toc;
    s.Pictures = pictures;
    return s;
}

// Every field, written as a line, for comparing two values.
std::string Dump(const TPublicationSettings &s)
{
    // Enumerations go in as their numbers and flags as 0 or 1. The tests that write and read
    // compare two of these dumps, so a new settings field has to be added here too, or its loss
    // would go unnoticed.
    QStringList parts = {
        QString::number(s.Design), QString::number(s.Ornament), QString::number(s.DropCaps),
        QString::number(s.Paragraphs.Spaced), QString::number(s.Paragraphs.ChapterStart),
        QString::number(s.Paragraphs.AfterBreak), s.Language, QString::number(s.TitlePage),
        QString::number(s.Contents), QString::number(s.Captions), QString::number(s.Colours), s.CoverName,
        s.CoverData, s.ImprintLogo.Name, s.ImprintLogo.Data, QString::number(s.ImprintLogo.Size), s.Subtitle,
        s.SeriesTitle,
    };
    for (const TPublicationSection &section : s.Sections) {
        parts << QStringLiteral("section %1|%2|%3|%4|%5")
                     .arg(section.Kind)
                     .arg(section.Title, QString::fromLatin1(section.Text.toUtf8().toPercentEncoding()))
                     .arg(section.Heading)
                     .arg(section.Toc);
        // Pictures follow their section in stored order, so a changed order changes the dump. Name
        // and data are filled in by one arg call, which keeps a percent sign in a name from being
        // taken as a place for the data.
        for (const TPublicationPicture &p : section.Pictures)
            parts << QStringLiteral("picture %1|%2").arg(p.Name, p.Data);
    }
    return parts.join(QLatin1Char('\n')).toStdString();
}

// Settings with every field away from its default.
TPublicationSettings Full()
{
    // The value has to pass the checks of SetPublication as well as be full: the refusal test
    // starts from it and breaks one thing per case, so a second problem here could bring up the
    // wrong message.
    TPublicationSettings s;
    s.Design = bdBold;
    s.Ornament = eoFlourish;
    s.DropCaps = true;
    // The values are Spaced, ChapterStart and AfterBreak, in that order. The two indents differ
    // from each other and from eiOriginal, so a mix-up between them shows.
    s.Paragraphs = {true, eiFlush, eiIndent};
    s.Language = QStringLiteral("fr-CA");
    s.TitlePage = true;
    s.Contents = false;
    s.Captions = true;
    s.Colours = true;
    // The capitals are deliberate test data: the name has to come back in the same case, and the
    // extension has to be accepted although it is not in small letters.
    s.CoverName = QStringLiteral("Cover.JPG");
    s.CoverData = Jpeg;
    // A size of 35 lies inside the accepted range of 10 to 50 and away from the default of 20, so
    // falling back to the default would show.
    s.ImprintLogo = {QStringLiteral("logo.png"), Png, 35};
    // This mixes a character that takes two UTF-16 units with angle brackets, an ampersand and
    // quotes, which need escaping inside an XML attribute.
    s.Subtitle = QStringLiteral("A tale \U0001F600 of <two> & \"three\"");
    // An XML parser turns raw line breaks and tabs in an attribute into spaces, so this title
    // comes back unchanged only if the writer puts them in an escaped form.
    s.SeriesTitle = QStringLiteral("Series \u00e9\nline\ttab\r\nend");
    // U+000B is not allowed in XML 1.0, not even as a character reference, so the first text needs
    // an encoding of its own. The repeated word adds 100,000 characters. Other tests use these
    // sections by index: section 0 must keep its two pictures, and section 2 must start with its
    // toc flag off.
    s.Sections = {
        Section(pskFront, QStringLiteral("Dedication"),
                QStringLiteral("For \U0001F600\nU+000B \v kept\n") + QStringLiteral("long ").repeated(20000), true,
                false, {{QStringLiteral("Map.png"), Png}, {QStringLiteral("Plan (2).jpeg"), Jpeg}}),
        Section(pskContents, QStringLiteral("Contents"), QString(), false, true),
        Section(pskBack, QString(), QStringLiteral("\u25A3 Link: Site | https://example.com"), false, false),
    };
    return s;
}

QByteArray Publication(const QByteArray &attributes, const QByteArray &body = {})
{
    // Attributes and body go in as they are, with no escaping or checks. That lets a test build
    // documents that the writer would not produce, while the XML around them stays well formed.
    return "<?xml version=\"1.0\"?>\n<publication " + attributes + ">" + body + "</publication>";
}

// The version, the language and the four flags stand here, and the damage test spoils them one at
// a time with replace. Since replace needs an exact match, a changed value or spelling here has to
// be changed there too; otherwise the case would read an undamaged document.
const QByteArray Base = "version=\"1\" language=\"en\" titlepage=\"0\" contents=\"1\" captions=\"0\" colours=\"1\"";

using PublicationTest = BookFolder;

} // namespace

TEST_F(PublicationTest, DefaultsFollowTheBooksOwnExportChoices)
{
    // Captions gets the opposite of the other two flags, so a default taken from the wrong book
    // option fails in both rounds. Nothing is stored in the book here, so GetPublication has to
    // work out the defaults anew each time.
    for (bool on : {false, true}) {
        book.TitlePage = on;
        book.PictureCaptions = !on;
        book.ExportColours = on;
        const TPublicationSettings d = book.GetPublication();
        EXPECT_EQ(d.TitlePage, on);
        EXPECT_EQ(d.Captions, !on);
        EXPECT_EQ(d.Colours, on);
        EXPECT_EQ(d.Language, QStringLiteral("en-GB"));
        EXPECT_TRUE(d.Contents);
        EXPECT_EQ(d.Design, bdClassic);
        EXPECT_EQ(d.Ornament, eoDefault);
        EXPECT_FALSE(d.DropCaps);
        EXPECT_TRUE(SameParagraphs(d.Paragraphs, TEpubParagraphs{false, eiOriginal, eiOriginal}));
        // The logo size has a default of 20 even though there is no logo.
        EXPECT_EQ(d.ImprintLogo.Size, 20);
        EXPECT_TRUE(d.CoverName.isEmpty() && d.ImprintLogo.Name.isEmpty() && d.Sections.isEmpty());
    }
}

// Storing the defaults is a change while nothing is stored, and the save
// then makes the file; storing them again is none.
TEST_F(PublicationTest, StoringTheDefaultsCountsOnceAndMakesTheFile)
{
    // The counter is set up before the first call, so it would also see an event caused by the
    // write that has nothing to store.
    EventCounter events(book);
    book.WritePublication();
    EXPECT_FALSE(QFileInfo::exists(path(File)));

    // With nothing stored, GetPublication returns the defaults. Passing them straight back changes
    // no value, yet it sets HasPublication, and that step is what counts as the change.
    book.SetPublication(book.GetPublication());
    EXPECT_TRUE(book.HasPublication);
    EXPECT_TRUE(book.PublicationDirty);
    EXPECT_TRUE(book.IsModified());
    // Publication settings have a dirty flag of their own. IsModified takes it into account, while
    // Modified, the flag for the book itself, stays untouched.
    EXPECT_FALSE(book.Modified);
    EXPECT_EQ(events.count, 1);
    book.WritePublication();
    EXPECT_FALSE(book.PublicationDirty);
    // The exact bytes show which attributes are left out at their defaults, such as design,
    // ornament and the imprint logo, and which are written even when empty, such as covername and
    // subtitle. With no sections the root element closes itself.
    EXPECT_EQ(bytes(File), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<publication version=\"1\" language=\"en-GB\" titlepage=\"0\" contents=\"1\" "
                           "captions=\"0\" colours=\"0\" covername=\"\" coverdata=\"\" subtitle=\"\" "
                           "seriestitle=\"\"/>\n");

    // This time the same values are already stored, so the comparison finds no difference: the
    // count stays at 1 and the next save has nothing to write.
    book.SetPublication(book.GetPublication());
    EXPECT_EQ(events.count, 1);
    EXPECT_FALSE(book.PublicationDirty);
}

TEST_F(PublicationTest, EveryFieldSurvivesAWriteAndARead)
{
    book.SetPublication(Full());
    book.WritePublication();
    prepareReader();
    // The flag is set on purpose, so that the check below proves that reading clears it and not
    // just that it was never set.
    reader.PublicationDirty = true;
    reader.ReadPublication();
    EXPECT_TRUE(reader.HasPublication);
    EXPECT_FALSE(reader.PublicationDirty);
    EXPECT_EQ(Dump(reader.GetPublication()), Dump(Full()));
}

TEST_F(PublicationTest, EveryEnumerationValueSurvivesAWriteAndARead)
{
    // One settings object is carried through the rounds, so each round is also a change from the
    // one before and gets written.
    TPublicationSettings s = book.GetPublication();
    // Seven rounds take the ornament through 0 to 6, while the shorter enumerations wrap round.
    // With i = 4 the design is 4, the chapter start 1, the indent after a break 2 and the section
    // kind 1. The two indents are never equal, and neither are heading and toc, so swapped fields
    // show.
    for (int i = 0; i < 7; ++i) {
        s.Design = TBookDesign(i % 6);
        s.Ornament = TEpubOrnament(i);
        s.Paragraphs.ChapterStart = TEpubIndent(i % 3);
        s.Paragraphs.AfterBreak = TEpubIndent((i + 1) % 3);
        s.Sections = {Section(TPublicationSectionKind(i % 3), QStringLiteral("P"), QString(), i % 2, i % 2 == 0)};
        book.SetPublication(s);
        book.WritePublication();
        prepareReader();
        reader.ReadPublication();
        EXPECT_EQ(Dump(reader.GetPublication()), Dump(s)) << i;
    }
}

TEST_F(PublicationTest, SettingsThatCannotBeStoredAreRefused)
{
    // Each change breaks one rule and is paired with the exact message expected. A name and its
    // data must come together, the extension must follow a dot, and a logo name may hold neither
    // kind of slash.
    const struct {
        const char *name;
        std::function<void(TPublicationSettings &)> change;
        QString message;
    } cases[] = {
        {"no language", [](auto &s) { s.Language.clear(); }, QStringLiteral("Choose a book language.")},
        {"cover name only", [](auto &s) { s.CoverData.clear(); }, QStringLiteral("Incomplete cover image.")},
        {"cover data only", [](auto &s) { s.CoverName.clear(); }, QStringLiteral("Incomplete cover image.")},
        {"GIF cover", [](auto &s) { s.CoverName = QStringLiteral("c.gif"); },
         QStringLiteral("Choose a JPEG or PNG cover image.")},
        {"cover without extension", [](auto &s) { s.CoverName = QStringLiteral("jpg"); },
         QStringLiteral("Choose a JPEG or PNG cover image.")},
        {"logo name only", [](auto &s) { s.ImprintLogo.Data.clear(); }, QStringLiteral("Incomplete imprint logo.")},
        {"logo data only", [](auto &s) { s.ImprintLogo.Name.clear(); }, QStringLiteral("Incomplete imprint logo.")},
        {"logo in a folder", [](auto &s) { s.ImprintLogo.Name = QStringLiteral("art/logo.png"); },
         QStringLiteral("Choose a JPEG or PNG imprint logo.")},
        {"logo in a Windows folder", [](auto &s) { s.ImprintLogo.Name = QStringLiteral("art\\logo.png"); },
         QStringLiteral("Choose a JPEG or PNG imprint logo.")},
        {"GIF logo", [](auto &s) { s.ImprintLogo.Name = QStringLiteral("logo.gif"); },
         QStringLiteral("Choose a JPEG or PNG imprint logo.")},
        {"logo too small", [](auto &s) { s.ImprintLogo.Size = 9; }, QStringLiteral("Invalid imprint logo size.")},
        {"logo too large", [](auto &s) { s.ImprintLogo.Size = 51; }, QStringLiteral("Invalid imprint logo size.")},
    };
    // Full is stored before the counter starts, so its own event is not counted and the final
    // count of 0 speaks for the refused calls alone.
    book.SetPublication(Full());
    EventCounter events(book);
    for (const auto &c : cases) {
        TPublicationSettings s = Full();
        // Every refused value also carries a new subtitle. If SetPublication stored fields before
        // finishing its checks, that subtitle would turn up in the dump below.
        s.Subtitle = QStringLiteral("changed");
        c.change(s);
        EXPECT_EQ(sidetest::MessageOf([&] { book.SetPublication(s); }), c.message.toStdString()) << c.name;
    }
    EXPECT_EQ(Dump(book.GetPublication()), Dump(Full()));
    EXPECT_EQ(events.count, 0);
}

TEST_F(PublicationTest, AcceptedEdgesOfTheChecks)
{
    // These are the nearest values on the accepted side of the rules above: a cover name may
    // include a folder, unlike a logo name, and sizes 10 and 50 are both allowed where 9 and 51
    // are refused.
    const struct {
        const char *name;
        std::function<void(TPublicationSettings &)> change;
    } cases[] = {
        {"cover in a folder, extension in capitals", [](auto &s) { s.CoverName = QStringLiteral("art/C.JPEG"); }},
        {"logo at the smallest size", [](auto &s) { s.ImprintLogo.Size = 10; }},
        {"logo at the largest size", [](auto &s) { s.ImprintLogo.Size = 50; }},
        {"no logo with any size", [](auto &s) { s.ImprintLogo = {QString(), QString(), -7}; }},
    };
    for (const auto &c : cases) {
        TPublicationSettings s = Full();
        c.change(s);
        EXPECT_EQ(sidetest::MessageOf([&] { book.SetPublication(s); }), "<none>") << c.name;
    }
    // This looks at the last case, so that case has to stay last. Without a logo the size of -7 is
    // neither refused nor kept: the stored settings give the default of 20.
    EXPECT_EQ(book.GetPublication().ImprintLogo.Size, 20);
}

TEST_F(PublicationTest, OnlyRealDifferencesCountAsChanges)
{
    TPublicationSettings stored = Full();
    // The logo is taken out because one case changes the size alone, and a size matters only
    // together with a logo.
    stored.ImprintLogo = {};
    book.SetPublication(stored);
    book.PublicationDirty = false;
    EventCounter events(book);

    // The third value says whether the change must count. Names are compared with their case, so
    // "Map.png" and "map.png" differ, and even one space added to a title is a change.
    const struct {
        const char *name;
        std::function<void(TPublicationSettings &)> change;
        bool changes;
    } cases[] = {
        {"the same value", [](auto &) {}, false},
        {"logo size without a logo", [](auto &s) { s.ImprintLogo.Size = 44; }, false},
        {"a picture's data in one section", [](auto &s) { s.Sections[0].Pictures[1].Data = Png; }, true},
        {"a picture's name", [](auto &s) { s.Sections[0].Pictures[0].Name = QStringLiteral("map.png"); }, true},
        {"one picture fewer", [](auto &s) { s.Sections[0].Pictures.removeLast(); }, true},
        {"a section's toc flag", [](auto &s) { s.Sections[2].Toc = true; }, true},
        {"the sections' order", [](auto &s) { s.Sections.move(0, 2); }, true},
        {"a paragraph indent", [](auto &s) { s.Paragraphs.AfterBreak = eiOriginal; }, true},
        {"the series title", [](auto &s) { s.SeriesTitle += QLatin1Char(' '); }, true},
        {"the cover data", [](auto &s) { s.CoverData = Png; }, true},
    };
    for (const auto &c : cases) {
        TPublicationSettings s = book.GetPublication();
        c.change(s);
        // Putting the stored value back at the end of a round can raise an event too, so each case
        // compares with the count taken just before its own call.
        const int before = events.count;
        book.SetPublication(s);
        EXPECT_EQ(events.count - before, c.changes ? 1 : 0) << c.name;
        EXPECT_EQ(book.PublicationDirty, c.changes) << c.name;
        // The next case has to start from the same stored value with a clear flag, or it would see
        // the change made by this one.
        book.SetPublication(stored);
        book.PublicationDirty = false;
    }
    EXPECT_FALSE(book.Modified);
}

TEST_F(PublicationTest, CopiesShareNothing)
{
    book.SetPublication(Full());
    // The edits go down to the pictures inside a section, where a copy that shared its lists would
    // pass the change on to the book.
    TPublicationSettings copy = book.GetPublication();
    copy.Sections[0].Pictures[0].Data = QStringLiteral("AAAA");
    copy.Sections[1].Title = QStringLiteral("x");
    TPublicationSettings clone = ClonePublication(copy);
    // Emptying the clone's list must leave the copy with its two pictures, and the copy's own edit
    // must still be there.
    clone.Sections[0].Pictures.clear();
    EXPECT_EQ(Dump(book.GetPublication()), Dump(Full()));
    EXPECT_EQ(copy.Sections[0].Pictures.size(), 2);
    EXPECT_EQ(copy.Sections[0].Pictures[0].Data, QStringLiteral("AAAA"));
}

TEST_F(PublicationTest, WriteBlockedBookKeepsItsSettings)
{
    EventCounter events(book);
    book.BookLocked = true;
    TPublicationSettings s = Full();
    s.Language.clear();  // not even checked
    EXPECT_EQ(sidetest::MessageOf([&] { book.SetPublication(s); }), "<none>");
    EXPECT_FALSE(book.HasPublication);
    EXPECT_FALSE(book.PublicationDirty);
    EXPECT_EQ(events.count, 0);
    book.BookLocked = false;
}

TEST_F(PublicationTest, LinkLinesGiveTextAndAddress)
{
    const struct {
        QString line;
        bool ok;
        QString text;
        QString url;
    } cases[] = {
        {QStringLiteral("\u25A3 Link: My site | https://example.com/a?b"), true, QStringLiteral("My site"),
         QStringLiteral("https://example.com/a?b")},
        {QStringLiteral("\u25A3 Link:  A | B |http://x.org "), true, QStringLiteral("A | B"),
         QStringLiteral("http://x.org")},
        {QStringLiteral("https://example.com"), true, QStringLiteral("https://example.com"),
         QStringLiteral("https://example.com")},
        {QStringLiteral("HTTP://EXAMPLE.COM"), true, QStringLiteral("HTTP://EXAMPLE.COM"),
         QStringLiteral("HTTP://EXAMPLE.COM")},
        {QStringLiteral("\u25A3 Link:  | https://example.com"), false, QString(), QStringLiteral("https://example.com")},
        {QStringLiteral("\u25A3 Link: words https://example.com"), false, QString(), QString()},
        {QStringLiteral("\u25A3 Link: words | ftp://example.com"), false, QStringLiteral("words"),
         QStringLiteral("ftp://example.com")},
        {QStringLiteral("\u25A3 Link: words | https://"), false, QStringLiteral("words"), QStringLiteral("https://")},
        {QStringLiteral("\u25A3 Link: w | https://a.b/\"x\""), false, QStringLiteral("w"),
         QStringLiteral("https://a.b/\"x\"")},
        {QStringLiteral("Link: words | https://example.com"), false, QString(), QString()},
        {QStringLiteral(" https://example.com"), false, QString(), QString()},
        {QString(), false, QString(), QString()},
    };
    for (const auto &c : cases) {
        // Both outputs start with a leftover word, so an accepted line has to overwrite them to
        // match.
        QString text = QStringLiteral("stale");
        QString url = QStringLiteral("stale");
        EXPECT_EQ(ParsePublicationLink(c.line, text, url), c.ok) << c.line.toStdString();
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.line.toStdString();
            EXPECT_EQ(url, c.url) << c.line.toStdString();
        }
    }
    // Publication links and inline links have to agree on what a valid address is; this compares
    // the two checks on one address.
    EXPECT_EQ(ValidPublicationURL(QStringLiteral("https://a.b/c")), ValidInlineUrl(u"https://a.b/c"));
    EXPECT_FALSE(ValidPublicationURL(QStringLiteral("https://a b")));
}

TEST_F(PublicationTest, ReadingTakesUnknownWordsAsDefaultsAndSkipsOtherElements)
{
    // The design word "Bold" is not recognised with its capital, and "yes" does not switch on
    // dropcaps or heading. The unknown elements stand before known ones, so the reader has to skip
    // them and carry on to the section and its picture.
    place(File, Publication(Base + " design=\"Bold\" ornament=\"stars\" chapterstart=\"x\" paragraphs=\"Spaced\""
                                   " dropcaps=\"yes\" subtitle=\"S\"",
                            "<cover/><section kind=\"front\" title=\"T\" heading=\"yes\" toc=\"1\">"
                            "<note/><picture name=\"a.png\" data=\"" + Png.toLatin1() + "\"/></section>"));
    reader.ReadPublication();
    const TPublicationSettings s = reader.GetPublication();
    EXPECT_EQ(s.Design, bdClassic);
    EXPECT_EQ(s.Ornament, eoDefault);
    EXPECT_EQ(s.Paragraphs.ChapterStart, eiOriginal);
    EXPECT_FALSE(s.Paragraphs.Spaced);
    EXPECT_FALSE(s.DropCaps);
    EXPECT_EQ(s.ImprintLogo.Size, 20);
    EXPECT_TRUE(s.CoverName.isEmpty());
    EXPECT_EQ(s.Subtitle, QStringLiteral("S"));
    ASSERT_EQ(s.Sections.size(), 1);
    EXPECT_FALSE(s.Sections[0].Heading);
    EXPECT_TRUE(s.Sections[0].Toc);
    EXPECT_EQ(s.Sections[0].Pictures.size(), 1);

    // The next write leaves the unknown words out.
    book.DiskState = reader.DiskState;
    // The settings just read are handed to the other book and marked as changed, so that its write
    // has to produce the file anew.
    book.Publication = reader.Publication;
    book.HasPublication = true;
    book.PublicationDirty = true;
    book.WritePublication();
    EXPECT_FALSE(bytes(File).contains("design"));
    EXPECT_FALSE(bytes(File).contains("ornament"));
}

TEST_F(PublicationTest, DamagedFilesAreRefusedWithTheirMessage)
{
    const QByteArray png = Png.toLatin1();
    const QString invalidData = QStringLiteral("Invalid saved publication data.");
    const QString badPicture = QStringLiteral("Invalid saved publication picture.");
    // The cases go from the root element through the attributes to the sections. "1.0" is refused
    // because the version must be exactly "1". "QR==" has a valid length and alphabet, but its
    // last letter sets bits that the padding leaves unused, so it is not the form an encoder
    // writes. At most one contents section is allowed.
    const struct {
        QByteArray content;
        QString message;
    } cases[] = {
        {"<publication language=\"en\"/>", QStringLiteral("Unsupported publication settings.")},
        {"<publication version=\"1.0\" language=\"en\"/>", QStringLiteral("Unsupported publication settings.")},
        {"<settings version=\"1\"/>", QStringLiteral("Unsupported publication settings.")},
        {Publication("version=\"1\" titlepage=\"0\" contents=\"1\" captions=\"0\" colours=\"1\""),
         QStringLiteral("Missing publication language.")},
        {Publication(QByteArray(Base).replace("language=\"en\"", "language=\"\"")),
         QStringLiteral("Missing publication language.")},
        {Publication(QByteArray(Base).replace("titlepage=\"0\"", "titlepage=\"yes\"")),
         QStringLiteral("Invalid publication setting.")},
        {Publication(QByteArray(Base).replace("contents=\"1\"", "")), QStringLiteral("Invalid publication setting.")},
        {Publication(QByteArray(Base).replace("captions=\"0\"", "captions=\"\"")),
         QStringLiteral("Invalid publication setting.")},
        {Publication(QByteArray(Base).replace("colours=\"1\"", "colours=\"2\"")),
         QStringLiteral("Invalid publication setting.")},
        {Publication(Base + " covername=\"c.png\""), QStringLiteral("Incomplete saved cover image.")},
        {Publication(Base + " coverdata=\"" + png + "\""), QStringLiteral("Incomplete saved cover image.")},
        {Publication(Base + " covername=\"c.gif\" coverdata=\"" + png + "\""),
         QStringLiteral("Unsupported saved cover image.")},
        {Publication(Base + " covername=\"c.PNG\" coverdata=\"QR==\""), QStringLiteral("Invalid saved cover image.")},
        {Publication(Base + " covername=\"c.png\" coverdata=\"Q!==\""),
         QStringLiteral("Invalid Base64 data: a character outside the Base64 alphabet.")},
        {Publication(Base + " imprintname=\"l.png\""), QStringLiteral("Incomplete imprint logo.")},
        {Publication(Base + " imprintname=\"a/l.png\" imprintdata=\"" + png + "\""),
         QStringLiteral("Choose a JPEG or PNG imprint logo.")},
        {Publication(Base + " imprintname=\"l.png\" imprintdata=\"" + png + "\" imprintsize=\"abc\""),
         QStringLiteral("Invalid imprint logo size.")},
        {Publication(Base + " imprintname=\"l.png\" imprintdata=\"" + png + "\" imprintsize=\"60\""),
         QStringLiteral("Invalid imprint logo size.")},
        {Publication(Base + " imprintname=\"l.png\" imprintdata=\"QUJ=\""), invalidData},
        {Publication(Base, "<section kind=\"middle\"/>"), QStringLiteral("Invalid publication section.")},
        {Publication(Base, "<section/>"), QStringLiteral("Invalid publication section.")},
        {Publication(Base, "<section kind=\"contents\"/><section kind=\"front\"/><section kind=\"contents\"/>"),
         QStringLiteral("Invalid publication section.")},
        {Publication(Base, "<section kind=\"back\" text=\"QR==\"/>"), invalidData},
        {Publication(Base, "<section kind=\"back\"><picture name=\"p.gif\" data=\"" + png + "\"/></section>"),
         badPicture},
        {Publication(Base, "<section kind=\"back\"><picture name=\"png\" data=\"" + png + "\"/></section>"),
         badPicture},
        {Publication(Base, "<section kind=\"back\"><picture name=\"p.png\" data=\"\"/></section>"), badPicture},
        {Publication(Base, "<section kind=\"back\"><picture name=\"p.png\" data=\"QR==\"/></section>"), invalidData},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        place(File, c.content);
        // The same reader goes through all the cases without one success, so HasPublication has to
        // be false after each of them.
        EXPECT_EQ(sidetest::MessageOf([&] { reader.ReadPublication(); }), c.message.toStdString());
        EXPECT_FALSE(reader.HasPublication);
    }
}

TEST_F(PublicationTest, BrokenXmlIsRefused)
{
    // Forty bytes cut the document inside its first attribute name: the XML line takes 22 with its
    // line break, and "<publication " another 13. The second case is an empty file.
    const QByteArray cases[] = {
        Publication(Base).left(40),
        "",
    };
    for (const QByteArray &content : cases) {
        place(File, content);
        // The wording is left open and any message will do, unlike the table above, which fixes
        // each text.
        EXPECT_NE(sidetest::MessageOf([&] { reader.ReadPublication(); }), "<none>");
        EXPECT_FALSE(reader.HasPublication);
    }
}
