// PDF fonts and measuring: finding the TrueType files of a family, reading
// the few tables that name a font and give its vertical metrics, loading the
// four styles through Qt's font database, the fonts that stand in for
// characters the family lacks, and the page and line geometry.
#include "nvPdf.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QPainterPath>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <optional>

#include <cmath>
#include <limits>

namespace {

// ---- A TrueType file's names and metrics ----------------------------------

// What a font file says about itself. Files from the font folders are read
// with every offset checked; anything unexpected gives Valid = False.
struct FontFacts
{
    // Set only as the last step of ReadFontFacts, so a file that fails part of the way leaves
    // False here whatever the other fields already hold.
    bool Valid = false;
    QString Family;     // name ID 1
    bool Bold = false;
    bool Italic = false;
    int Weight = 400;   // OS/2 usWeightClass
    int Width = 5;      // OS/2 usWidthClass
    int UnitsPerEm = 0;
    int HheaAscender = 0, HheaDescender = 0, HheaLineGap = 0;
    int WinAscent = 0, WinDescent = 0;
    // True only when hhea, OS/2 and head were all long enough to read. A font can be Valid without
    // this, and LoadFonts then keeps its built-in line metrics.
    bool HasMetrics = false;
};

// Reads big-endian, as font files store their numbers. There is no bounds check here: the caller
// must know that at + 1 is inside the array. The casts to quint8 keep a byte of 0x80 or more from
// being sign-extended into the high half.
quint16 U16(const QByteArray &b, qsizetype at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}
qint16 S16(const QByteArray &b, qsizetype at) { return qint16(U16(b, at)); }
quint32 U32(const QByteArray &b, qsizetype at) { return (quint32(U16(b, at)) << 16) | U16(b, at + 2); }

// Limits what one table can make ReadTable allocate, since the length comes from the file itself.
// A larger table counts as absent.
constexpr qint64 MaxTableBytes = 1 << 20;

// One table of the file, or an empty array.
QByteArray ReadTable(QFile &file, const QByteArray &directory, int tables, const char *tag)
{
    for (int i = 0; i < tables; ++i) {
        // The directory still includes the 12-byte file header, and each record takes 16 bytes, so
        // record 2 starts at 12 + 32 = 44. Inside a record the tag comes first, the offset at 8
        // and the length at 12.
        const qsizetype rec = 12 + 16 * i;
        if (directory.mid(rec, 4) != QByteArray(tag, 4))
            continue;
        const quint32 offset = U32(directory, rec + 8);
        const quint32 length = U32(directory, rec + 12);
        // The sum is made in 64 bits, because two 32-bit values could wrap around and pass for a
        // small end position.
        if (length == 0 || length > MaxTableBytes || qint64(offset) + length > file.size())
            return QByteArray();
        if (!file.seek(offset))
            return QByteArray();
        QByteArray table = file.read(length);
        // A short read gives an empty array, so callers need to test only the size and never see
        // half a table.
        return table.size() == qsizetype(length) ? table : QByteArray();
    }
    return QByteArray();
}

// Picks the family name out of the name table. A Windows record with language 0x409 wins over one
// in another language, within a rank the first record wins, and the Macintosh name is used only
// when no Windows name was found. An empty result makes ReadFontFacts reject the file.
QString FamilyFromNameTable(const QByteArray &name)
{
    if (name.size() < 6)
        return QString();
    const int count = U16(name, 2);
    const int strings = U16(name, 4);
    QString mac;
    QString windows;
    int windowsRank = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype rec = 6 + 12 * i;
        // The count comes from the file and may promise more records than there are bytes, so the
        // loop ends at the first record that does not fit.
        if (rec + 12 > name.size())
            break;
        const int platform = U16(name, rec);
        const int encoding = U16(name, rec + 2);
        const int language = U16(name, rec + 4);
        const int id = U16(name, rec + 6);
        const int length = U16(name, rec + 8);
        // A record's offset counts from the start of the string area, not of the table: with
        // strings at 90 and a record offset of 20, the text begins at byte 110.
        const qsizetype offset = qsizetype(strings) + U16(name, rec + 10);
        if (id != 1 || offset + length > name.size())
            continue;
        const QByteArray raw = name.mid(offset, length);
        if (platform == 3 && (encoding == 1 || encoding == 0)) {
            const int rank = language == 0x409 ? 2 : 1;
            // An equal rank is skipped too, so the first name of a language group stays and a
            // later 0x409 name can still replace a name of rank 1.
            if (rank <= windowsRank)
                continue;
            QString s;
            // Two bytes make one UTF-16 unit; the condition k + 1 drops an odd last byte instead
            // of reading past the end.
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                s.append(QChar(char16_t(U16(raw, k))));
            windows = s;
            windowsRank = rank;
        } else if (platform == 1 && encoding == 0 && mac.isEmpty()) {
            mac = QString::fromLatin1(raw);
        }
    }
    return windows.isEmpty() ? mac : windows;
}

// Reads the header, the table directory and then only the tables needed, so scanning a whole font
// folder stays cheap. It never throws: each failure returns facts with Valid still False, and the
// caller decides whether that matters.
FontFacts ReadFontFacts(const QString &path)
{
    FontFacts facts;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return facts;
    const QByteArray head = file.read(12);
    if (head.size() < 12)
        return facts;
    const quint32 version = U32(head, 0);
    if (version != 0x00010000 && version != 0x74727565)  // TrueType outlines
        return facts;
    const int tables = U16(head, 4);
    // The count is bounded before it sets the size of the next read: at most 512 records of 16
    // bytes, or 8192 bytes.
    if (tables == 0 || tables > 512)
        return facts;
    // The header stays in front of the records so that ReadTable can use offsets counted from the
    // start of the file.
    QByteArray directory = head + file.read(16 * tables);
    if (directory.size() < 12 + 16 * tables)
        return facts;

    facts.Family = FamilyFromNameTable(ReadTable(file, directory, tables, "name"));
    if (facts.Family.isEmpty())
        return facts;
    const QByteArray headTable = ReadTable(file, directory, tables, "head");
    const QByteArray hhea = ReadTable(file, directory, tables, "hhea");
    const QByteArray os2 = ReadTable(file, directory, tables, "OS/2");
    int macStyle = 0;
    // A missing or short table is no failure. The size test covers the highest offset read below
    // it, and the defaults remain when it fails.
    if (headTable.size() >= 54) {
        facts.UnitsPerEm = U16(headTable, 18);
        macStyle = U16(headTable, 44);
    }
    int selection = 0;
    if (os2.size() >= 78) {
        facts.Weight = U16(os2, 4);
        facts.Width = U16(os2, 6);
        selection = U16(os2, 62);
        facts.WinAscent = U16(os2, 74);
        facts.WinDescent = U16(os2, 76);
    }
    // Either table may declare the style, as some fonts set only one of the two. The result
    // decides which of the four slots the file goes to in FindFamilyFiles.
    facts.Bold = (selection & 0x20) || (macStyle & 1);
    facts.Italic = (selection & 0x01) || (macStyle & 2);
    if (hhea.size() >= 36) {
        // Signed, unlike the OS/2 values: the descender is normally negative, and LoadFonts
        // subtracts it to get a height.
        facts.HheaAscender = S16(hhea, 4);
        facts.HheaDescender = S16(hhea, 6);
        facts.HheaLineGap = S16(hhea, 8);
        facts.HasMetrics = os2.size() >= 78 && headTable.size() >= 54;
    }
    facts.Valid = true;
    return facts;
}

// 0 is regular, 1 bold, 2 italic and 3 bold italic. The file slots, m_glyphs and the bit tests in
// Fallbacks::For rely on the same numbering.
int StyleIndex(const FontFacts &facts) { return (facts.Bold ? 1 : 0) + (facts.Italic ? 2 : 0); }

// ---- Process-wide caches -----------------------------------------------------

QMutex &CacheLock()
{
    // A plain QMutex is not recursive, so code that holds it must not call LoadRawFont or
    // FindFontFiles, which both take it.
    static QMutex lock;
    return lock;
}

// Lower-case family -> the four paths joined by "|", or "|||" when the family
// was looked for and has no regular file.
QHash<QString, QString> &FontFilesCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

// Font files registered with Qt's font database, each once.
QHash<QString, int> &RegisteredFonts()
{
    static QHash<QString, int> ids;
    return ids;
}

QFont::Stretch StretchOf(int widthClass)
{
    // Indexed by the width class itself, so entry 0 is only a filler. Class 3 gives 75 and class 5
    // gives 100; a class outside 1 to 9 also gives 100.
    static const int stretches[] = {100, 50, 62, 75, 87, 100, 112, 125, 150, 200};
    return QFont::Stretch(widthClass >= 1 && widthClass <= 9 ? stretches[widthClass] : 100);
}

// The size at which fonts are loaded for measuring. AdvanceOf divides it out again, so widths do
// not depend on it.
constexpr int BasePixelSize = 64;

// The raw font of one file through Qt's font database, so that the PDF
// writer embeds it; a file the database cannot take is used directly (its
// glyphs are then drawn as outlines).
QRawFont LoadRawFont(const QString &path, const FontFacts &facts)
{
    {
        // The lock covers both the test and the insertion, so two threads cannot register the same
        // file twice. The id is stored even when registration fails, which keeps a bad file from
        // being tried again.
        QMutexLocker locker(&CacheLock());
        if (!RegisteredFonts().contains(path))
            RegisteredFonts().insert(path, QFontDatabase::addApplicationFont(path));
    }
    QFont font(facts.Family);
    font.setPixelSize(BasePixelSize);
    font.setWeight(QFont::Weight(qBound(1, facts.Weight, 1000)));
    font.setItalic(facts.Italic);
    font.setStretch(StretchOf(facts.Width));
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without merging, Qt would otherwise fill gaps from fonts of its own choice; Lookup needs a
    // plain glyph 0 to know that a character is missing.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferMatch));
    QRawFont raw = QRawFont::fromFont(font);
    // Qt answers a request for an unknown family with some other font, so the name is compared
    // before the result is accepted.
    if (raw.isValid() && raw.familyName().compare(facts.Family, Qt::CaseInsensitive) == 0)
        return raw;
    return QRawFont(path, BasePixelSize, QFont::PreferNoHinting);
}

} // namespace

// ---- Finding the files ---------------------------------------------------------

QStringList FontFolders()
{
    QString home = QDir::homePath();
    if (!home.endsWith(u'/'))
        home += u'/';
    return {QStringLiteral("/usr/share/fonts/"), QStringLiteral("/usr/local/share/fonts/"),
            home + QStringLiteral(".local/share/fonts/"), home + QStringLiteral(".fonts/")};
}

// Appends to the list without clearing it, so one list can collect several folders. Depth starts
// at 0 and folders below depth 3 are not entered, which also ends the walk when a link leads back
// to a parent folder.
void ScanFontFolder(const QString &folder, QStringList &list, int depth)
{
    if (depth > 3 || !QFileInfo(folder).isDir())
        return;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            ScanFontFolder(entry.absoluteFilePath() + u'/', list, depth + 1);
        else if (entry.suffix().toLower() == QLatin1String("ttf"))
            list.append(entry.absoluteFilePath());
    }
}

// Tries the cheap way first: a file called after the family in one of the font folders. Only when
// there is none are all the folders scanned and each font opened for its name. True means that a
// regular file was found; the other three slots may be empty.
bool FindFamilyFiles(const QString &name, TFontFiles &files)
{
    files.fill(QString());
    if (name.trimmed().isEmpty())
        return false;
    const QStringList folders = FontFolders();
    for (const QString &folder : folders) {
        // The regular file decides the folder. Bold and italic are then looked for beside it only,
        // so styles are not mixed from different folders.
        if (!QFileInfo(folder + name + QStringLiteral(".ttf")).isFile())
            continue;
        files[0] = folder + name + QStringLiteral(".ttf");
        for (int style = 1; style <= 3; ++style) {
            const QString path = folder + name + FontStyleSuffixes[style] + QStringLiteral(".ttf");
            if (QFileInfo(path).isFile())
                files[style] = path;
        }
        return true;
    }
    QStringList candidates;
    for (const QString &folder : folders)
        ScanFontFolder(folder, candidates, 0);
    for (const QString &path : candidates) {
        const FontFacts facts = ReadFontFacts(path);
        if (!facts.Valid || facts.Family.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The first file found for a style keeps the slot, so the order of FontFolders decides
        // between duplicates.
        QString &slot = files[StyleIndex(facts)];
        if (slot.isEmpty())
            slot = path;
    }
    return !files[0].isEmpty();
}

// Tries the wanted family and then each fallback family in turn, and reports in found which one it
// was. Both hits and misses are cached for the life of the process, so a font installed meanwhile
// is not noticed for a family already looked for.
bool FindFontFiles(const QString &name, QString &found, TFontFiles &files)
{
    found.clear();
    files.fill(QString());
    QStringList candidates{name};
    for (const QString &fallback : FallbackFontFamilies)
        candidates.append(fallback);
    // Held during the search as well, so a second thread waits for the first scan instead of
    // repeating it.
    QMutexLocker locker(&CacheLock());
    QHash<QString, QString> &cache = FontFilesCache();
    for (const QString &candidate : candidates) {
        const QString key = candidate.toLower();
        const auto it = cache.constFind(key);
        if (it == cache.constEnd()) {
            // A separate array, because a failed search may have filled the bold or italic slot
            // and must not leave that in the caller's files.
            TFontFiles got;
            if (FindFamilyFiles(candidate, got)) {
                cache.insert(key, QStringList(got.begin(), got.end()).join(u'|'));
                found = candidate;
                files = got;
                return true;
            }
            cache.insert(key, QStringLiteral("|||"));
            continue;
        }
        const QStringList parts = it.value().split(u'|');
        // A recorded miss, "|||", also splits into four parts, so the empty first part is what
        // tells it from a hit.
        if (parts.size() == 4 && !parts[0].isEmpty()) {
            for (int i = 0; i < 4; ++i)
                files[i] = parts[i];
            found = candidate;
            return true;
        }
    }
    return false;
}

// ---- The writer's fonts and geometry ------------------------------------------

namespace {

// Characters that show nothing of their own: controls, format characters
// (joiners, marks of direction, the soft hyphen), variation selectors and
// halves of broken surrogate pairs. Without a glyph in the font they are
// left out rather than drawn as boxes.
bool Invisible(char32_t cp)
{
    // These are listed by value because their Unicode category is that of marks, which the
    // category test below does not cover.
    if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) || cp == 0x034F)
        return true;
    const QChar::Category category = QChar::category(cp);
    return category == QChar::Other_Control || category == QChar::Other_Format
           || category == QChar::Other_Surrogate;
}

// Returns 0, the font's missing-glyph box, both when the font lacks the character and when the
// call fails. Callers treat 0 as "not in this font".
quint32 GlyphFor(const QRawFont &font, char32_t cp)
{
    QChar units[2];
    int n = 1;
    if (cp >= 0x10000) {
        units[0] = QChar::highSurrogate(cp);
        units[1] = QChar::lowSurrogate(cp);
        n = 2;
    } else {
        units[0] = QChar(char16_t(cp));
    }
    // Room for two indexes although one is expected: a surrogate pair is two units but one
    // character.
    quint32 indexes[2] = {0, 0};
    int count = 2;
    if (!font.glyphIndexesForChars(units, n, indexes, &count) || count < 1)
        return 0;
    return indexes[0];
}

// The width at size 1, so callers multiply by the font size: 32 pixels at a pixel size of 64 give
// 0.5. Design metrics keep rounding to whole pixels out of the sums.
float AdvanceOf(const QRawFont &font, quint32 glyph)
{
    QPointF adv;
    font.advancesForGlyphIndexes(&glyph, &adv, 1, QRawFont::UseDesignMetrics);
    return float(adv.x() / font.pixelSize());
}

// What tells the PDF library's fonts apart: the same family, style and
// header table are the same font file.
QByteArray FaceKey(const QRawFont &font)
{
    // The zero bytes keep the parts apart, so that a family "A B" with style "C" cannot give the
    // same key as "A" with "B C".
    return font.familyName().toUtf8() + '\0' + font.styleName().toUtf8() + '\0' + font.fontTable("head");
}

// The reference points into the hash and holds only until the next insertion there; use or copy it
// at once.
const QRawFont &SizedFont(const QRawFont &base, QHash<int, QRawFont> &sized, int size)
{
    auto it = sized.find(size);
    if (it == sized.end()) {
        QRawFont font = base;
        font.setPixelSize(size);
        it = sized.insert(size, font);
    }
    return *it;
}

} // namespace

// The lookup cache of one style. The three arrays run in parallel and have 65536 entries each,
// about 640 KB per style, in exchange for a plain index on nearly every character measured.
struct TPdfWriter::Glyphs
{
    QRawFont Font;
    // Per UTF-16 code unit below U+10000, at size 1; a NaN advance means
    // not looked up yet.
    std::vector<float> Advance;
    std::vector<quint32> Glyph;
    // 0 is the book's own font, -1 means nothing is drawn, and n above 0 is entry n - 1 of
    // Fallbacks::Fonts. The cached values are therefore valid only together with the Fallbacks
    // object they were made with.
    std::vector<qint16> Source;
    struct Entry
    {
        int Source = 0;
        quint32 Glyph = 0;
        float Advance = 0;
    };
    QHash<char32_t, Entry> Astral;
    QHash<int, QRawFont> Sized;  // for drawing, by pixel size
    QByteArray Face;
};

// The installed fonts that stand in for characters the book's fonts lack:
// for each style, fontconfig's list of fonts in its order of preference for
// the book's family, kept to TrueType outlines (the only fonts the PDF can
// embed as subsets), each loaded when a character first needs it.
struct TPdfWriter::Fallbacks
{
    struct Candidate
    {
        QString Family;
        QString Style;
        // A counted reference owned by the enclosing Fallbacks, which releases it in its
        // destructor. Copying a Candidate does not add a reference.
        FcCharSet *Chars = nullptr;
        int Font = -2;  // index in Fonts; -1 unusable; -2 not loaded yet
    };
    struct Font
    {
        QRawFont Base;
        QHash<int, QRawFont> Sized;
        QByteArray Face;
    };
    // An unset optional means not asked for yet; a set but empty list means that fontconfig
    // offered nothing, and it is not asked again.
    std::array<std::optional<std::vector<Candidate>>, 4> Candidates;
    std::array<std::optional<Glyphs::Entry>, 4> MissingBox;
    std::vector<Font> Fonts;

    Fallbacks() = default;
    // A copy would release the same character sets twice.
    Fallbacks(const Fallbacks &) = delete;
    Fallbacks &operator=(const Fallbacks &) = delete;
    ~Fallbacks()
    {
        for (auto &list : Candidates)
            if (list)
                for (Candidate &c : *list)
                    FcCharSetDestroy(c.Chars);
    }

    // Builds the list for a style at its first use. The family counts only on that first call,
    // which is enough because LoadFonts makes a new Fallbacks for each family. The returned list
    // does not grow later, so references to its candidates stay good while Load adds fonts.
    std::vector<Candidate> &For(int style, const QString &family)
    {
        std::optional<std::vector<Candidate>> &list = Candidates[size_t(style)];
        if (list)
            return *list;
        // Set before anything can fail, so that each early return below leaves an empty list and
        // not one to be built again.
        list.emplace();
        FcPattern *pattern = FcPatternCreate();
        if (!pattern)
            return *list;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
        FcPatternAddInteger(pattern, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The first FcFalse asks for the untrimmed list. Trimming would drop fonts whose
        // characters earlier fonts already cover, yet those earlier fonts may be filtered out
        // below.
        FcFontSet *set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        if (!set)
            return *list;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern *font = set->fonts[i];
            FcBool outline = FcFalse;
            FcBool colour = FcFalse;
            FcChar8 *format = nullptr;
            FcChar8 *name = nullptr;
            FcChar8 *styleName = nullptr;
            FcCharSet *chars = nullptr;
            if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
                continue;
            if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour)
                continue;
            if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch
                || qstrcmp(reinterpret_cast<const char *>(format), "TrueType") != 0)
                continue;
            if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch
                || FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch)
                continue;
            Candidate c;
            // The strings belong to the font set, which is destroyed after the loop, so they are
            // copied here.
            c.Family = QString::fromUtf8(reinterpret_cast<const char *>(name));
            if (FcPatternGetString(font, FC_STYLE, 0, &styleName) == FcResultMatch)
                c.Style = QString::fromUtf8(reinterpret_cast<const char *>(styleName));
            // Takes a reference of its own, which keeps the character set alive after
            // FcFontSetDestroy.
            c.Chars = FcCharSetCopy(chars);
            list->push_back(c);
        }
        FcFontSetDestroy(set);
        return *list;
    }

    // The candidate's font through Qt's font database, so that the PDF
    // embeds it; -1 when Qt cannot give it with TrueType outlines.
    int Load(Candidate &c)
    {
        if (c.Font != -2)
            return c.Font;
        QFont font(c.Family);
        if (!c.Style.isEmpty())
            font.setStyleName(c.Style);
        font.setPixelSize(BasePixelSize);
        font.setKerning(false);
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferMatch));
        const QRawFont raw = QRawFont::fromFont(font);
        // Marked unusable first and corrected only on success, so a font that fails is not loaded
        // again for the next character.
        c.Font = -1;
        // Qt may answer with another font than the one asked for, so the outline tables are
        // checked in the font it really gave.
        if (raw.isValid() && !raw.fontTable("glyf").isEmpty() && !raw.fontTable("loca").isEmpty()) {
            Fonts.push_back({raw, {}, FaceKey(raw)});
            c.Font = int(Fonts.size()) - 1;
        }
        return c.Font;
    }
};

TPdfWriter::TPdfWriter(const TNvDocxOptions &options) : TDocWriter(options)
{
    if (!Options.A4) {
        PageWidth = 612;
        PageHeight = 792;
    }
    // Double spacing overrides the percentage. Otherwise a value below 100 gives 1.15, and from
    // 100 up it is divided: 150 gives 1.5.
    if (Options.DoubleSpaced)
        LineFactor = 2;
    else if (Options.LineSpacing < 100)
        LineFactor = 1.15f;
    else
        LineFactor = Options.LineSpacing / 100.0f;
}

// Defined here and not in the header, because destroying the owned Glyphs and Fallbacks needs
// their complete types.
TPdfWriter::~TPdfWriter() = default;

// Must succeed before anything is measured or drawn, as Lookup relies on m_glyphs and m_fallbacks.
// Returns False when neither the family nor a fallback is installed, but throws when a file was
// found and cannot be used.
bool TPdfWriter::LoadFonts(const QString &fontName)
{
    FontFiles.fill(QString());
    QString found;
    if (!FindFontFiles(fontName, found, FontFiles))
        return false;
    FontFacts regular;
    for (int i = 0; i < 4; ++i) {
        // A style without a file of its own uses the regular face, so its text is measured and
        // drawn in regular shapes. Slot 0 is always filled here.
        if (FontFiles[i].isEmpty())
            FontFiles[i] = FontFiles[0];
        const FontFacts facts = ReadFontFacts(FontFiles[i]);
        if (i == 0)
            regular = facts;
        if (!facts.Valid)
            throw EInOutError(QStringLiteral("Unable to read the font file \"") + FontFiles[i] + QLatin1Char('"'));
        Fonts[i] = LoadRawFont(FontFiles[i], facts);
        if (!Fonts[i].isValid())
            throw EInOutError(QStringLiteral("Unable to load the font file \"") + FontFiles[i] + QLatin1Char('"'));
        auto glyphs = std::make_unique<Glyphs>();
        glyphs->Font = Fonts[i];
        glyphs->Face = FaceKey(Fonts[i]);
        // NaN marks an entry as not looked up; 0 would not do, since invisible characters really
        // have that advance.
        glyphs->Advance.assign(0x10000, std::numeric_limits<float>::quiet_NaN());
        glyphs->Glyph.assign(0x10000, 0);
        glyphs->Source.assign(0x10000, 0);
        m_glyphs[i] = std::move(glyphs);
    }
    // Renewed together with the glyph caches above, whose source numbers index its fonts.
    m_fallbacks = std::make_unique<Fallbacks>();
    Ascent = 0.891f;
    Descent = 0.216f;
    LineGap = 0.042f;
    if (regular.HasMetrics && regular.UnitsPerEm > 0 && regular.WinAscent > 0) {
        const float em = float(regular.UnitsPerEm);
        Ascent = regular.WinAscent / em;
        Descent = regular.WinDescent / em;
        // What the hhea line height has beyond the Windows ascent and descent. With 2048 units per
        // em, hhea values 1825, -443 and 87, and Windows values 1825 and 443, the gap is 87, or
        // about 0.042 at size 1. A negative result counts as no gap.
        const int gap = regular.HheaAscender - regular.HheaDescender + regular.HheaLineGap - regular.WinAscent
                        - regular.WinDescent;
        LineGap = qMax(0, gap) / em;
    }
    return true;
}

void TPdfWriter::Lookup(int style, char32_t cp, int &source, quint32 &glyph, float &advance)
{
    Glyphs &g = *m_glyphs[size_t(style)];
    if (cp < 0x10000 && !std::isnan(g.Advance[cp])) {
        source = g.Source[cp];
        glyph = g.Glyph[cp];
        advance = g.Advance[cp];
        return;
    }
    if (cp >= 0x10000) {
        const auto it = g.Astral.constFind(cp);
        if (it != g.Astral.constEnd()) {
            source = it->Source;
            glyph = it->Glyph;
            advance = it->Advance;
            return;
        }
    }
    source = 0;
    glyph = GlyphFor(g.Font, cp);
    advance = AdvanceOf(g.Font, glyph);
    // Only when the font has no glyph for it: a font that does have one for such a character keeps
    // its glyph and width.
    if (glyph == 0 && Invisible(cp)) {
        source = -1;
        advance = 0;
    } else if (glyph == 0) {
        bool found = false;
        for (Fallbacks::Candidate &c : m_fallbacks->For(style, g.Font.familyName())) {
            if (!FcCharSetHasChar(c.Chars, FcChar32(cp)))
                continue;
            const int font = m_fallbacks->Load(c);
            if (font < 0)
                continue;
            const QRawFont &raw = m_fallbacks->Fonts[size_t(font)].Base;
            // Asked again although the character set lists it, because the font Qt loaded may not
            // be the very one fontconfig described.
            const quint32 stand = GlyphFor(raw, cp);
            if (stand == 0)
                continue;
            // Shifted by one, as 0 already stands for the book's own font.
            source = font + 1;
            glyph = stand;
            advance = AdvanceOf(raw, stand);
            found = true;
            break;
        }
        if (!found) {
            // No installed font has it: the missing-glyph box of the book's
            // font, or, when that draws nothing, of the first font in
            // fontconfig's order whose box shows.
            std::optional<Glyphs::Entry> &box = m_fallbacks->MissingBox[size_t(style)];
            if (!box) {
                // At this point advance is still the width of glyph 0 in the book's font, since
                // the search above changes it only on a hit. The box is worked out once per style
                // and serves every later missing character.
                box = Glyphs::Entry{0, 0, advance};
                if (g.Font.pathForGlyph(0).isEmpty())
                    for (Fallbacks::Candidate &c : m_fallbacks->For(style, g.Font.familyName())) {
                        const int font = m_fallbacks->Load(c);
                        if (font < 0)
                            continue;
                        // Taken only after Load, which may add to Fonts and move its elements; do
                        // not keep this reference over another call.
                        const QRawFont &raw = m_fallbacks->Fonts[size_t(font)].Base;
                        if (!raw.pathForGlyph(0).isEmpty()) {
                            box = Glyphs::Entry{font + 1, 0, AdvanceOf(raw, 0)};
                            break;
                        }
                    }
            }
            source = box->Source;
            glyph = box->Glyph;
            advance = box->Advance;
        }
    }
    if (cp < 0x10000) {
        g.Source[cp] = qint16(source);
        g.Glyph[cp] = glyph;
        g.Advance[cp] = advance;
    } else {
        g.Astral.insert(cp, {source, glyph, advance});
    }
}

const QByteArray &TPdfWriter::SourceFace(int style, int source) const
{
    return source <= 0 ? m_glyphs[size_t(style)]->Face : m_fallbacks->Fonts[size_t(source - 1)].Face;
}

const QRawFont &TPdfWriter::SourceFont(int style, int source, int size)
{
    if (source <= 0)
        return SizedFont(m_glyphs[size_t(style)]->Font, m_glyphs[size_t(style)]->Sized, size);
    Fallbacks::Font &f = m_fallbacks->Fonts[size_t(source - 1)];
    return SizedFont(f.Base, f.Sized, size);
}

// Turns a word into glyph runs at absolute positions, one run for each font needed, since a
// QGlyphRun holds a single font. All lookups come first, so the references taken in the second
// loop are not disturbed by fonts still being loaded.
QList<QGlyphRun> TPdfWriter::WordGlyphs(QStringView s, int style, int size, float x, float baseline)
{
    // Lookup and SourceFont index their arrays without a check, so the style is brought into range
    // here.
    style = qBound(0, style, 3);
    struct Pending
    {
        int Source;
        QList<quint32> Indexes;
        QList<QPointF> Positions;
        QList<char32_t> Chars;
    };
    QList<Pending> pending;
    double pen = 0;
    int source;
    quint32 glyph;
    float advance;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        // Only a complete pair is joined. A lone half goes to Lookup as it is and is left out
        // there if the font has no glyph for it.
        if (QChar::isHighSurrogate(cp) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        Lookup(style, cp, source, glyph, advance);
        // Spaces and invisible characters give no glyph, but the pen below still moves by their
        // advance.
        if (cp != u' ' && cp != 0xA0 && source >= 0) {
            auto it = std::find_if(pending.begin(), pending.end(), [source](const Pending &p) {
                return p.Source == source;
            });
            if (it == pending.end()) {
                pending.append({source, {}, {}, {}});
                it = pending.end() - 1;
            }
            it->Indexes.append(glyph);
            // The pen counts in units of size 1: after two characters of 0.5 at size 12, the next
            // one stands at x + 12.
            it->Positions.append(QPointF(x + float(pen * size), baseline));
            it->Chars.append(cp);
        }
        pen += advance;
    }
    QList<QGlyphRun> runs;
    for (const Pending &p : pending) {
        if (m_recordUses) {
            const QByteArray &face = SourceFace(style, p.Source);
            // Keyed by face and not by source, so two sources or styles that resolve to the same
            // font file share one list.
            auto use = m_useOf.constFind(face);
            if (use == m_useOf.constEnd()) {
                use = m_useOf.insert(face, int(m_useChars.size()));
                // Glyph 0 is entered from the start, so real glyphs are numbered from 1 and a
                // missing-glyph box is never recorded as the shape of a character.
                m_useGlyphs.append(QHash<quint32, int>{{0, 0}});
                m_useChars.append(QList<char32_t>{0});
            }
            QHash<quint32, int> &numbers = m_useGlyphs[*use];
            for (qsizetype k = 0; k < p.Indexes.size(); ++k)
                if (!numbers.contains(p.Indexes[k])) {
                    // The new number is the size before the insertion, so numbers run 1, 2, 3 in
                    // order of first use and match the index of the character appended next. Both
                    // lists must grow together; WithAstralCodes reads lists of this shape by glyph
                    // number.
                    numbers.insert(p.Indexes[k], int(numbers.size()));
                    m_useChars[*use].append(p.Chars[k]);
                }
        }
        QGlyphRun run;
        run.setRawFont(SourceFont(style, p.Source, size));
        run.setGlyphIndexes(p.Indexes);
        run.setPositions(p.Positions);
        runs.append(run);
    }
    return runs;
}

// The width of a text in one style, without kerning, added up exactly as WordGlyphs moves its pen.
// The two loops must split surrogate pairs alike, or line breaks would no longer fit what is
// drawn.
float TPdfWriter::Measure(QStringView s, int style, int size)
{
    if (s.isEmpty())
        return 0;
    style = qBound(0, style, 3);
    double sum = 0;
    int source;
    quint32 glyph;
    float advance;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        Lookup(style, cp, source, glyph, advance);
        sum += advance;
    }
    // Added up in double at size 1 and scaled once, which keeps rounding errors from growing with
    // the length of the text.
    return float(sum * size);
}

TBlock *TPdfWriter::NewBlock(int size)
{
    auto block = std::make_unique<TBlock>();
    block->Ascent = size * Ascent;
    block->Descent = size * Descent;
    // With the built-in metrics, size 12 gives 12 × (0.891 + 0.216 + 0.042) = 13.79, and 27.58
    // when double-spaced. The factor stretches the line height only, not the ascent or descent.
    block->LineHeight = (size * Ascent + size * Descent + size * LineGap) * LineFactor;
    Blocks.push_back(std::move(block));
    // Blocks keeps ownership, so the caller must not delete the pointer; it stays good while the
    // block remains in Blocks, even as more are added.
    return Blocks.back().get();
}
