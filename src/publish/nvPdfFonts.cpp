// PDF fonts and measuring: finding the TrueType files of a family, reading
// the few tables that name a font and give its vertical metrics, loading the
// four styles through Qt's font database, and the page and line geometry.
#include "nvPdf.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>

#include <cmath>
#include <limits>

namespace {

// ---- A TrueType file's names and metrics ----------------------------------

// What a font file says about itself. Files from the font folders are read
// with every offset checked; anything unexpected gives Valid = False.
struct FontFacts
{
    bool Valid = false;
    QString Family;     // name ID 1
    bool Bold = false;
    bool Italic = false;
    int Weight = 400;   // OS/2 usWeightClass
    int Width = 5;      // OS/2 usWidthClass
    int UnitsPerEm = 0;
    int HheaAscender = 0, HheaDescender = 0, HheaLineGap = 0;
    int WinAscent = 0, WinDescent = 0;
    bool HasMetrics = false;
};

quint16 U16(const QByteArray &b, qsizetype at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}
qint16 S16(const QByteArray &b, qsizetype at) { return qint16(U16(b, at)); }
quint32 U32(const QByteArray &b, qsizetype at) { return (quint32(U16(b, at)) << 16) | U16(b, at + 2); }

constexpr qint64 MaxTableBytes = 1 << 20;

// One table of the file, or an empty array.
QByteArray ReadTable(QFile &file, const QByteArray &directory, int tables, const char *tag)
{
    for (int i = 0; i < tables; ++i) {
        const qsizetype rec = 12 + 16 * i;
        if (directory.mid(rec, 4) != QByteArray(tag, 4))
            continue;
        const quint32 offset = U32(directory, rec + 8);
        const quint32 length = U32(directory, rec + 12);
        if (length == 0 || length > MaxTableBytes || qint64(offset) + length > file.size())
            return QByteArray();
        if (!file.seek(offset))
            return QByteArray();
        QByteArray table = file.read(length);
        return table.size() == qsizetype(length) ? table : QByteArray();
    }
    return QByteArray();
}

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
        if (rec + 12 > name.size())
            break;
        const int platform = U16(name, rec);
        const int encoding = U16(name, rec + 2);
        const int language = U16(name, rec + 4);
        const int id = U16(name, rec + 6);
        const int length = U16(name, rec + 8);
        const qsizetype offset = qsizetype(strings) + U16(name, rec + 10);
        if (id != 1 || offset + length > name.size())
            continue;
        const QByteArray raw = name.mid(offset, length);
        if (platform == 3 && (encoding == 1 || encoding == 0)) {
            const int rank = language == 0x409 ? 2 : 1;
            if (rank <= windowsRank)
                continue;
            QString s;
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
    if (tables == 0 || tables > 512)
        return facts;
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
    facts.Bold = (selection & 0x20) || (macStyle & 1);
    facts.Italic = (selection & 0x01) || (macStyle & 2);
    if (hhea.size() >= 36) {
        facts.HheaAscender = S16(hhea, 4);
        facts.HheaDescender = S16(hhea, 6);
        facts.HheaLineGap = S16(hhea, 8);
        facts.HasMetrics = os2.size() >= 78 && headTable.size() >= 54;
    }
    facts.Valid = true;
    return facts;
}

int StyleIndex(const FontFacts &facts) { return (facts.Bold ? 1 : 0) + (facts.Italic ? 2 : 0); }

// ---- Process-wide caches -----------------------------------------------------

QMutex &CacheLock()
{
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
    static const int stretches[] = {100, 50, 62, 75, 87, 100, 112, 125, 150, 200};
    return QFont::Stretch(widthClass >= 1 && widthClass <= 9 ? stretches[widthClass] : 100);
}

constexpr int BasePixelSize = 64;

// The raw font of one file through Qt's font database, so that the PDF
// writer embeds it; a file the database cannot take is used directly (its
// glyphs are then drawn as outlines).
QRawFont LoadRawFont(const QString &path, const FontFacts &facts)
{
    {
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
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferMatch));
    QRawFont raw = QRawFont::fromFont(font);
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

bool FindFamilyFiles(const QString &name, TFontFiles &files)
{
    files.fill(QString());
    if (name.trimmed().isEmpty())
        return false;
    const QStringList folders = FontFolders();
    for (const QString &folder : folders) {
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
        QString &slot = files[StyleIndex(facts)];
        if (slot.isEmpty())
            slot = path;
    }
    return !files[0].isEmpty();
}

bool FindFontFiles(const QString &name, QString &found, TFontFiles &files)
{
    found.clear();
    files.fill(QString());
    QStringList candidates{name};
    for (const QString &fallback : FallbackFontFamilies)
        candidates.append(fallback);
    QMutexLocker locker(&CacheLock());
    QHash<QString, QString> &cache = FontFilesCache();
    for (const QString &candidate : candidates) {
        const QString key = candidate.toLower();
        const auto it = cache.constFind(key);
        if (it == cache.constEnd()) {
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

struct TPdfWriter::Glyphs
{
    QRawFont Font;
    std::vector<float> Advance;   // per UTF-16 code unit below U+10000, at size 1; NaN unknown
    std::vector<quint32> Glyph;
    QHash<char32_t, std::pair<quint32, float>> Astral;
    QHash<int, QRawFont> Sized;   // for drawing, by pixel size

    void Lookup(char32_t cp, quint32 &glyph, float &advance)
    {
        if (cp < 0x10000 && !std::isnan(Advance[cp])) {
            glyph = Glyph[cp];
            advance = Advance[cp];
            return;
        }
        if (cp >= 0x10000) {
            const auto it = Astral.constFind(cp);
            if (it != Astral.constEnd()) {
                glyph = it->first;
                advance = it->second;
                return;
            }
        }
        QChar units[2];
        int n = 1;
        if (cp >= 0x10000) {
            units[0] = QChar::highSurrogate(cp);
            units[1] = QChar::lowSurrogate(cp);
            n = 2;
        } else {
            units[0] = QChar(char16_t(cp));
        }
        quint32 indexes[2] = {0, 0};
        int count = 2;
        if (!Font.glyphIndexesForChars(units, n, indexes, &count) || count < 1)
            indexes[0] = 0;
        QPointF adv;
        Font.advancesForGlyphIndexes(indexes, &adv, 1, QRawFont::UseDesignMetrics);
        glyph = indexes[0];
        advance = float(adv.x() / Font.pixelSize());
        if (cp < 0x10000) {
            Glyph[cp] = glyph;
            Advance[cp] = advance;
        } else {
            Astral.insert(cp, {glyph, advance});
        }
    }
};

TPdfWriter::TPdfWriter(const TNvDocxOptions &options) : TDocWriter(options)
{
    if (!Options.A4) {
        PageWidth = 612;
        PageHeight = 792;
    }
    if (Options.DoubleSpaced)
        LineFactor = 2;
    else if (Options.LineSpacing < 100)
        LineFactor = 1.15f;
    else
        LineFactor = Options.LineSpacing / 100.0f;
}

TPdfWriter::~TPdfWriter() = default;

bool TPdfWriter::LoadFonts(const QString &fontName)
{
    FontFiles.fill(QString());
    QString found;
    if (!FindFontFiles(fontName, found, FontFiles))
        return false;
    FontFacts regular;
    for (int i = 0; i < 4; ++i) {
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
        glyphs->Advance.assign(0x10000, std::numeric_limits<float>::quiet_NaN());
        glyphs->Glyph.assign(0x10000, 0);
        m_glyphs[i] = std::move(glyphs);
    }
    Ascent = 0.891f;
    Descent = 0.216f;
    LineGap = 0.042f;
    if (regular.HasMetrics && regular.UnitsPerEm > 0 && regular.WinAscent > 0) {
        const float em = float(regular.UnitsPerEm);
        Ascent = regular.WinAscent / em;
        Descent = regular.WinDescent / em;
        const int gap = regular.HheaAscender - regular.HheaDescender + regular.HheaLineGap - regular.WinAscent
                        - regular.WinDescent;
        LineGap = qMax(0, gap) / em;
    }
    return true;
}

QGlyphRun TPdfWriter::WordGlyphs(QStringView s, int style, int size, float x, float baseline)
{
    Glyphs &g = *m_glyphs[qBound(0, style, 3)];
    auto sized = g.Sized.find(size);
    if (sized == g.Sized.end()) {
        QRawFont font = g.Font;
        font.setPixelSize(size);
        sized = g.Sized.insert(size, font);
    }
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(s.size());
    positions.reserve(s.size());
    double pen = 0;
    quint32 glyph;
    float advance;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        g.Lookup(cp, glyph, advance);
        if (cp != u' ' && cp != 0xA0) {
            indexes.append(glyph);
            positions.append(QPointF(x + float(pen * size), baseline));
        }
        pen += advance;
    }
    QGlyphRun run;
    run.setRawFont(*sized);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    return run;
}

float TPdfWriter::Measure(QStringView s, int style, int size)
{
    if (s.isEmpty())
        return 0;
    Glyphs &g = *m_glyphs[qBound(0, style, 3)];
    double sum = 0;
    quint32 glyph;
    float advance;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        g.Lookup(cp, glyph, advance);
        sum += advance;
    }
    return float(sum * size);
}

TBlock *TPdfWriter::NewBlock(int size)
{
    auto block = std::make_unique<TBlock>();
    block->Ascent = size * Ascent;
    block->Descent = size * Descent;
    block->LineHeight = (size * Ascent + size * Descent + size * LineGap) * LineFactor;
    Blocks.push_back(std::move(block));
    return Blocks.back().get();
}
