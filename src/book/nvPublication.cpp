// The book's publication settings in memory and in "publication.xml". The
// settings are a value: every hand-over is a copy, so a window's edits reach
// the book only through SetPublication, which checks them first.
#include "nvPublication.h"

#include "StrictBase64.h"
#include "nvMarkup.h"
#include "nvProject.h"
#include "nvSideFile.h"

namespace {

const QString FileName = QStringLiteral("publication.xml");
// ParsePublicationLink measures the text from this prefix's length, 8 UTF-16 units, and counts on
// it holding no "|".
const QString LinkPrefix = QStringLiteral("\u25A3 Link: ");
constexpr int DefaultLogoSize = 20;

// A word's position is the number of its enum value: "elegant" sits at index 2, as bdElegant does.
// WritePublication indexes by the enum and ReadPublication casts the index back, so the words and
// TBookDesign must be kept in the same order.
const QString DesignWords[] = {
    QStringLiteral("classic"), QStringLiteral("contemporary"), QStringLiteral("elegant"),
    QStringLiteral("minimalist"), QStringLiteral("decorative"), QStringLiteral("bold"),
};
// Runs parallel to TEpubOrnament. The default must stay first, because WritePublication leaves it
// out and WordOr turns a missing word into entry 0.
const QString OrnamentWords[] = {
    QStringLiteral("default"), QStringLiteral("blank"), QStringLiteral("asterisks"), QStringLiteral("diamonds"),
    QStringLiteral("dots"), QStringLiteral("line"), QStringLiteral("flourish"),
};
const QString IndentWords[] = {
    QStringLiteral("original"),
    QStringLiteral("flush"),
    QStringLiteral("indent"),
};
// Runs parallel to TPublicationSectionKind. These words are looked up with WordIndex directly, so
// an unknown one is refused and does not fall back to "front".
const QString SectionKindWords[] = {
    QStringLiteral("front"),
    QStringLiteral("contents"),
    QStringLiteral("back"),
};

// Compares exactly, case included, and gives the position of the first match or -1. N is deduced
// from the array, so a longer table needs no change here.
template <size_t N>
int WordIndex(const QString (&words)[N], const QString &word)
{
    for (size_t i = 0; i < N; ++i)
        if (words[i] == word)
            return int(i);
    return -1;
}

// A word of the table, or the first entry for a missing or unknown word.
template <typename E, size_t N>
E WordOr(const QString (&words)[N], const QString &word)
{
    // The -1 of a failed search is lifted to 0. In OrnamentWords "dots" gives 4, which is eoDots,
    // while "Dots" gives -1, then 0, which is eoDefault.
    return E(qMax(0, WordIndex(words, word)));
}

// Blanks and control characters, as the program's trim takes them.
QString Trimmed(const QString &s)
{
    // Both ends move inwards until they meet a character above 32. For three blanks start reaches
    // 3, the second loop does not run and the result is empty. A no-break space (160) stays, which
    // QString::trimmed would remove.
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s.at(start).unicode() <= 32)
        ++start;
    while (end > start && s.at(end - 1).unicode() <= 32)
        --end;
    return s.mid(start, end - start);
}

// The name after its last folder separator.
QString BareFileName(const QString &name)
{
    // Both separators count on each platform. lastIndexOf gives -1 for an absent one, so the
    // larger value is the later separator, or -1 for neither. A name that ends in a separator
    // gives an empty string.
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? name : name.mid(cut + 1);
}

// The extension of the bare file name, dot included, in lower case.
QString LowerExtension(const QString &name)
{
    // The folders go first so that a dot in one of them is not taken for the extension:
    // "v1.2/cover" gives an empty string, "v1.2/Cover.PNG" gives ".png".
    const QString bare = BareFileName(name);
    const qsizetype dot = bare.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : bare.mid(dot).toLower();
}

bool IsJpegOrPng(const QString &name)
{
    // The name alone decides; the picture's bytes are not looked at.
    const QString ext = LowerExtension(name);
    return ext == QStringLiteral(".jpg") || ext == QStringLiteral(".jpeg") || ext == QStringLiteral(".png");
}

bool SamePictures(const TPublicationPictures &a, const TPublicationPictures &b)
{
    // Equal lengths are settled first, so that one index is valid in both lists below. The order
    // of the pictures matters.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].Data != b[i].Data)
            return false;
    return true;
}

// Compares position by position, so the same pages in another order count as a change.
bool SameSections(const TPublicationSections &a, const TPublicationSections &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TPublicationSection &x = a[i];
        const TPublicationSection &y = b[i];
        if (x.Kind != y.Kind || x.Title != y.Title || x.Text != y.Text || x.Heading != y.Heading || x.Toc != y.Toc
            || !SamePictures(x.Pictures, y.Pictures))
            return false;
    }
    return true;
}

// Whether s, the settings handed in, leaves the stored ones as they are.
bool SameSettings(const TPublicationSettings &s, const TPublicationSettings &c)
{
    // SetPublication drops settings that compare equal here, so a field added to
    // TPublicationSettings must be added to this test too, or an edit to it alone is lost. The
    // logo size counts only when there is a logo: with none, a size of 35 against a stored 20 is
    // no change.
    return SameParagraphs(s.Paragraphs, c.Paragraphs) && s.DropCaps == c.DropCaps && s.Ornament == c.Ornament
           && s.Design == c.Design && s.Language == c.Language && s.TitlePage == c.TitlePage
           && s.Contents == c.Contents && s.Captions == c.Captions && s.Colours == c.Colours
           && s.CoverName == c.CoverName && s.CoverData == c.CoverData
           && s.ImprintLogo.Name == c.ImprintLogo.Name && s.ImprintLogo.Data == c.ImprintLogo.Data
           && (s.ImprintLogo.Name.isEmpty() || s.ImprintLogo.Size == c.ImprintLogo.Size)
           && s.Subtitle == c.Subtitle && s.SeriesTitle == c.SeriesTitle && SameSections(s.Sections, c.Sections);
}

// "0" or "1" and nothing else, a missing attribute included.
bool ReadFlag(const XmlNode &root, QStringView name)
{
    // Used for the four flags WritePublication puts into the file each time, so a missing one
    // means a damaged file. "dropcaps" is written only when set and is therefore read without this
    // check.
    const QString value = root.attribute(name);
    if (value == QStringLiteral("1"))
        return true;
    if (value == QStringLiteral("0"))
        return false;
    throw ENvProject(QStringLiteral("Invalid publication setting."));
}

// Decimal digits with an optional minus sign; -1 for anything else.
int ReadSize(const QString &value)
{
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    // toInt lets surrounding spaces and a plus sign through, so " 20" and "+20" are turned away
    // here. The -1 lies below the smallest logo size, so CheckImprint raises the error when there
    // is a logo.
    if (!ok || value.isEmpty() || value.at(0).isSpace() || value.back().isSpace() || value.at(0) == QLatin1Char('+'))
        return -1;
    return n;
}

// A Base64 value checked to be the one encoding of its bytes; the bytes as
// Base64 text are what the settings hold, so only the check is kept.
void CheckCanonical(const QString &value, const QString &message)
{
    // Decoding and encoding again must give the same text, which refuses a value that decodes but
    // is not spelt as EncodeBase64 spells it.
    if (EncodeBase64(DecodeBase64Strict(value)) != value)
        throw ENvProject(message);
}

const QString InvalidData = QStringLiteral("Invalid saved publication data.");

} // namespace

// The lists are Qt values: a copy that is written to detaches from the
// original, so no change made through one can ever reach the other.
TPublicationSettings ClonePublication(const TPublicationSettings &settings)
{
    return settings;
}

bool SameParagraphs(const TEpubParagraphs &a, const TEpubParagraphs &b)
{
    return a.Spaced == b.Spaced && a.ChapterStart == b.ChapterStart && a.AfterBreak == b.AfterBreak;
}

bool ValidPublicationURL(const QString &url)
{
    return ValidInlineUrl(url);
}

bool ParsePublicationLink(const QString &line, QString &text, QString &url)
{
    // Cleared first so that an early false leaves nothing from a previous call. The last test can
    // fail with both already filled, so callers must go by the result and not by the strings.
    text.clear();
    url.clear();
    // A bare address serves as its own text. The whole line must pass, without trimming.
    if (ValidPublicationURL(line)) {
        text = line;
        url = line;
        return true;
    }
    if (!line.startsWith(LinkPrefix))
        return false;
    // The prefix holds no "|", so the last one of the line lies after it.
    const qsizetype bar = line.lastIndexOf(QLatin1Char('|'));
    // Also covers a line without "|", where bar is -1. The last "|" splits the line, so the text
    // may hold others: after the 8 units of the prefix, "A|B|" and an address put bar at 11, and
    // the text is the 3 characters "A|B".
    if (bar < LinkPrefix.size())
        return false;
    text = Trimmed(line.mid(LinkPrefix.size(), bar - LinkPrefix.size()));
    url = Trimmed(line.mid(bar + 1));
    return !text.isEmpty() && ValidPublicationURL(url);
}

void CheckImprint(const TImprintLogo &logo)
{
    // No logo at all is valid, and its size is then not looked at.
    if (logo.Name.isEmpty() && logo.Data.isEmpty())
        return;
    if (logo.Name.isEmpty() || logo.Data.isEmpty())
        throw ENvProject(QStringLiteral("Incomplete imprint logo."));
    // The name must equal its own bare form, so one with a folder separator is refused along with
    // the wrong extensions.
    if (BareFileName(logo.Name) != logo.Name || !IsJpegOrPng(logo.Name))
        throw ENvProject(QStringLiteral("Choose a JPEG or PNG imprint logo."));
    // Both 10 and 50 are allowed. The -1 that ReadSize gives for a malformed number ends here as
    // well.
    if (logo.Size < 10 || logo.Size > 50)
        throw ENvProject(QStringLiteral("Invalid imprint logo size."));
}

TPublicationSettings TNvProject::GetPublication() const
{
    // Until settings have been stored or read, the defaults below are built anew on each call and
    // not kept. They take the title page, captions and colours from the project's own values, so a
    // change to those shows here until HasPublication is set.
    if (HasPublication)
        return ClonePublication(Publication);
    TPublicationSettings defaults;
    defaults.Design = bdClassic;
    defaults.Ornament = eoDefault;
    defaults.DropCaps = false;
    defaults.Paragraphs = TEpubParagraphs();
    // Filled in because SetPublication refuses an empty language; the defaults can be handed
    // straight back to it.
    defaults.Language = QStringLiteral("en-GB");
    defaults.TitlePage = TitlePage;
    defaults.Contents = true;
    defaults.Captions = PictureCaptions;
    defaults.Colours = ExportColours;
    defaults.ImprintLogo = TImprintLogo();
    defaults.ImprintLogo.Size = DefaultLogoSize;
    return defaults;
}

void TNvProject::SetPublication(const TPublicationSettings &settings)
{
    // Comes before the checks, so a blocked project ignores even invalid settings without an
    // exception.
    if (GetWriteBlocked())
        return;
    if (settings.Language.isEmpty())
        throw ENvProject(QStringLiteral("Choose a book language."));
    // The two differ in emptiness when a name comes without data or data without a name; both
    // empty means no cover.
    if (settings.CoverName.isEmpty() != settings.CoverData.isEmpty())
        throw ENvProject(QStringLiteral("Incomplete cover image."));
    if (!settings.CoverName.isEmpty() && !IsJpegOrPng(settings.CoverName))
        throw ENvProject(QStringLiteral("Choose a JPEG or PNG cover image."));
    CheckImprint(settings.ImprintLogo);
    // The first call stores its settings even if they equal the defaults, because HasPublication
    // is still false. Later, equal settings leave PublicationDirty alone and Changed is not
    // called.
    if (HasPublication && SameSettings(settings, Publication))
        return;
    Publication = ClonePublication(settings);
    // Without a logo the size handed in is dropped for the default, in line with SameSettings,
    // which ignores it, and WritePublication, which does not write it.
    if (Publication.ImprintLogo.Name.isEmpty())
        Publication.ImprintLogo.Size = DefaultLogoSize;
    HasPublication = true;
    PublicationDirty = true;
    Changed(false);
}

// The settings are built apart and taken only once the whole file passed.
void TNvProject::ReadPublication()
{
    // Without a document the stored settings and both flags stay as they were, so a project that
    // has none goes on with the defaults of GetPublication.
    const std::optional<XmlDocument> document = ReadSideFile(*this, FileName);
    if (!document)
        return;
    const XmlNode &root = document->root;
    if (root.qualifiedName != QStringLiteral("publication") || root.attribute(u"version") != QStringLiteral("1"))
        throw ENvProject(QStringLiteral("Unsupported publication settings."));

    TPublicationSettings s;
    // The design choices down to Design are read leniently: a missing or unknown value gives the
    // default. WritePublication relies on this when it leaves defaults out.
    s.Paragraphs.Spaced = root.attribute(u"paragraphs") == QStringLiteral("spaced");
    s.Paragraphs.ChapterStart = WordOr<TEpubIndent>(IndentWords, root.attribute(u"chapterstart"));
    s.Paragraphs.AfterBreak = WordOr<TEpubIndent>(IndentWords, root.attribute(u"afterbreak"));
    s.DropCaps = root.attribute(u"dropcaps") == QStringLiteral("1");
    s.Ornament = WordOr<TEpubOrnament>(OrnamentWords, root.attribute(u"ornament"));
    s.Design = WordOr<TBookDesign>(DesignWords, root.attribute(u"design"));

    s.Language = root.attribute(u"language");
    if (s.Language.isEmpty())
        throw ENvProject(QStringLiteral("Missing publication language."));
    s.TitlePage = ReadFlag(root, u"titlepage");
    s.Contents = ReadFlag(root, u"contents");
    s.Captions = ReadFlag(root, u"captions");
    s.Colours = ReadFlag(root, u"colours");

    s.CoverName = root.attribute(u"covername");
    s.CoverData = root.attribute(u"coverdata");
    if (s.CoverName.isEmpty() != s.CoverData.isEmpty())
        throw ENvProject(QStringLiteral("Incomplete saved cover image."));
    if (!s.CoverName.isEmpty()) {
        if (!IsJpegOrPng(s.CoverName))
            throw ENvProject(QStringLiteral("Unsupported saved cover image."));
        // The bytes are decoded only for the check; CoverData stays Base64 text.
        const QByteArray bytes = DecodeBase64Strict(s.CoverData);
        if (bytes.isEmpty() || EncodeBase64(bytes) != s.CoverData)
            throw ENvProject(QStringLiteral("Invalid saved cover image."));
    }

    s.ImprintLogo.Name = root.attribute(u"imprintname");
    s.ImprintLogo.Data = root.attribute(u"imprintdata");
    // A missing size is normal, since it is written only with a logo. One that is present but
    // malformed becomes -1 and fails in CheckImprint if there is a logo.
    s.ImprintLogo.Size = root.hasAttribute(u"imprintsize") ? ReadSize(root.attribute(u"imprintsize"))
                                                           : DefaultLogoSize;
    // Must run before the Base64 check, which looks at the name alone: after this call a name
    // guarantees that there is data too.
    CheckImprint(s.ImprintLogo);
    if (!s.ImprintLogo.Name.isEmpty())
        CheckCanonical(s.ImprintLogo.Data, InvalidData);

    s.Subtitle = root.attribute(u"subtitle");
    s.SeriesTitle = root.attribute(u"seriestitle");

    // Declared outside the lambda and captured by reference, so that it carries over from one
    // section to the next.
    bool haveContents = false;
    ForEachChildElement(root, [&](const XmlNode &element) {
        // Other elements are skipped, not refused.
        if (element.qualifiedName != QStringLiteral("section"))
            return;
        TPublicationSection section;
        const int kind = WordIndex(SectionKindWords, element.attribute(u"kind"));
        // A missing or unknown kind gives -1. A second "contents" is refused because that section
        // marks the one place of the contents among the pages.
        if (kind < 0 || (kind == pskContents && haveContents))
            throw ENvProject(QStringLiteral("Invalid publication section."));
        haveContents = haveContents || kind == pskContents;
        section.Kind = TPublicationSectionKind(kind);
        section.Title = element.attribute(u"title");
        bool canonical = false;
        section.Text = DecodeBase64Text(element.attribute(u"text"), canonical);
        if (!canonical)
            throw ENvProject(InvalidData);
        // Anything but "1", a missing attribute included, reads as false here, unlike with
        // ReadFlag.
        section.Heading = element.attribute(u"heading") == QStringLiteral("1");
        section.Toc = element.attribute(u"toc") == QStringLiteral("1");
        ForEachChildElement(element, [&](const XmlNode &child) {
            if (child.qualifiedName != QStringLiteral("picture"))
                return;
            TPublicationPicture picture{child.attribute(u"name"), child.attribute(u"data")};
            if (!IsJpegOrPng(picture.Name))
                throw ENvProject(QStringLiteral("Invalid saved publication picture."));
            const QByteArray bytes = DecodeBase64Strict(picture.Data);
            if (EncodeBase64(bytes) != picture.Data)
                throw ENvProject(InvalidData);
            if (bytes.isEmpty())
                throw ENvProject(QStringLiteral("Invalid saved publication picture."));
            section.Pictures.append(picture);
        });
        // append stores a copy, so this must follow the walk over the pictures; one added to
        // section afterwards would not reach the list.
        s.Sections.append(section);
    });

    Publication = s;
    HasPublication = true;
    // Memory now matches the file, so WritePublication does nothing until SetPublication stores a
    // change.
    PublicationDirty = false;
}

void TNvProject::WritePublication()
{
    // Unchanged settings leave the file untouched.
    if (!PublicationDirty)
        return;
    const TPublicationSettings &s = Publication;
    TSideFileWriter out;
    out.xml().writeStartElement(QStringLiteral("publication"));
    out.attribute(QStringLiteral("version"), QStringLiteral("1"));
    out.attribute(QStringLiteral("language"), s.Language);
    out.boolAttribute(QStringLiteral("titlepage"), s.TitlePage);
    out.boolAttribute(QStringLiteral("contents"), s.Contents);
    // From here to the design, a value is written only when it differs from its default;
    // ReadPublication gets the default back from the missing attribute.
    if (s.Paragraphs.Spaced)
        out.attribute(QStringLiteral("paragraphs"), QStringLiteral("spaced"));
    // The enum value is the index into the words, so eiFlush, 1, writes "flush".
    if (s.Paragraphs.ChapterStart != eiOriginal)
        out.attribute(QStringLiteral("chapterstart"), IndentWords[s.Paragraphs.ChapterStart]);
    if (s.Paragraphs.AfterBreak != eiOriginal)
        out.attribute(QStringLiteral("afterbreak"), IndentWords[s.Paragraphs.AfterBreak]);
    if (s.DropCaps)
        out.attribute(QStringLiteral("dropcaps"), QStringLiteral("1"));
    if (s.Ornament != eoDefault)
        out.attribute(QStringLiteral("ornament"), OrnamentWords[s.Ornament]);
    if (s.Design != bdClassic)
        out.attribute(QStringLiteral("design"), DesignWords[s.Design]);
    out.boolAttribute(QStringLiteral("captions"), s.Captions);
    out.boolAttribute(QStringLiteral("colours"), s.Colours);
    out.attribute(QStringLiteral("covername"), s.CoverName);
    out.attribute(QStringLiteral("coverdata"), s.CoverData);
    if (!s.ImprintLogo.Name.isEmpty()) {
        out.attribute(QStringLiteral("imprintname"), s.ImprintLogo.Name);
        out.attribute(QStringLiteral("imprintdata"), s.ImprintLogo.Data);
        out.attribute(QStringLiteral("imprintsize"), QString::number(s.ImprintLogo.Size));
    }
    out.attribute(QStringLiteral("subtitle"), s.Subtitle);
    out.attribute(QStringLiteral("seriestitle"), s.SeriesTitle);
    for (const TPublicationSection &section : s.Sections) {
        // The section's attributes must be written before its first picture, because a child
        // element closes the start tag.
        out.xml().writeStartElement(QStringLiteral("section"));
        out.attribute(QStringLiteral("kind"), SectionKindWords[section.Kind]);
        out.attribute(QStringLiteral("title"), section.Title);
        out.base64Attribute(QStringLiteral("text"), section.Text);
        out.boolAttribute(QStringLiteral("heading"), section.Heading);
        out.boolAttribute(QStringLiteral("toc"), section.Toc);
        for (const TPublicationPicture &picture : section.Pictures) {
            // An empty element takes the attributes that follow it directly and needs no
            // writeEndElement; the one after the loop closes the section.
            out.xml().writeEmptyElement(QStringLiteral("picture"));
            out.attribute(QStringLiteral("name"), picture.Name);
            out.attribute(QStringLiteral("data"), picture.Data);
        }
        out.xml().writeEndElement();
    }
    out.xml().writeEndElement();
    // The flag is handed to SavedFlag only after the write has returned. If the write raises an
    // exception, PublicationDirty stays set and the next call tries again.
    WriteCheckedStream(SideFilePath(*this, FileName), out.finish());
    SavedFlag(PublicationDirty);
}
