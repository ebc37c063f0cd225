/*
 * Writes archives in memory or through a file descriptor and reads them back, comparing names,
 * bytes, times and methods. Damaged or hostile archives are made by patching single fields of a
 * good one: SmallArchive gives the bytes, LayoutOf finds the records, and PutLe overwrites a
 * number in place, so lengths and offsets stay valid. Damage may show when ZipReader is built or
 * when an entry is read, so such tests do both, and it must come as EInOutError. ZipArchiveMatches
 * and ZipArchiveMatchesFile instead answer false.
 */
#include "Exceptions.h"
#include "ZipArchive.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Works out the checksum bit by bit, apart from the ZIP library, so the header is not checked with
// the code that wrote it. The value starts with all bits set and is inverted at the end, so empty
// data gives 0.
quint32 Crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast keeps a byte of 0x80 or more from being sign-extended, which would change the
        // upper 24 bits.
        crc ^= quint8(ch);
        // Subtracting the lowest bit from 0 gives a mask of all ones or all zeros, so the
        // polynomial is applied when that bit was set, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Reads a little-endian number from its last byte to its first: 14 00 00 00 gives 20. Widths up to
// 4 fit the result. The caller must keep the range inside the array.
quint32 Le(const QByteArray &b, qsizetype at, int width)
{
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// Stores the low byte first and drops what does not fit the width: 10 in four bytes becomes 0A 00
// 00 00. The length stays the same, and a shared array is detached first, so the archive it was
// copied from does not change.
void PutLe(QByteArray &b, qsizetype at, int width, quint32 v)
{
    for (int i = 0; i < width; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Offsets of the records in an archive without a comment, for patching.
struct Layout {
    qsizetype eocd;
    // Offsets of the entries' headers in the central directory, in directory order; the local list
    // uses the same indexes.
    QList<qsizetype> central;
    QList<qsizetype> local;
};

Layout LayoutOf(const QByteArray &zip)
{
    Layout l;
    // The end record has 22 bytes when there is no comment, so it starts that far from the end.
    // With a comment this would point into the wrong place, and the offsets below would be
    // garbage.
    l.eocd = zip.size() - 22;
    // The end record holds the directory's offset at byte 16 and the number of entries at byte 10.
    qsizetype at = Le(zip, l.eocd + 16, 4);
    const int n = int(Le(zip, l.eocd + 10, 2));
    for (int i = 0; i < n; ++i) {
        l.central.append(at);
        l.local.append(Le(zip, at + 42, 4));
        // A directory header has 46 fixed bytes, then the name, extra field and comment, whose
        // lengths stand at 28, 30 and 32. Leaving one of them out would put the next step in the
        // middle of a record.
        at += 46 + Le(zip, at + 28, 2) + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
    }
    return l;
}

QByteArray RandomBytes(int n, quint32 seed)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Such noise
    // hardly shrinks, which tests deflate on data it cannot help.
    QRandomGenerator gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

QByteArray Repeated(const char *piece, int times)
{
    return QByteArray(piece).repeated(times);
}

QDateTime Local(int y, int mo, int d, int h, int mi, int s)
{
    // Made in local time without a zone, like the times a ZIP entry holds.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Three small entries, no comment: the archive the damage tests start from.
QByteArray SmallArchive()
{
    // The tests count on these sizes: 280 bytes deflated, 17 bytes stored and 360 bytes deflated,
    // 657 in all. The stored entry gives a place where a byte of the archive is a byte of the
    // content.
    ZipWriter w;
    w.add(QStringLiteral("Book.tmblproj/project.xml"), Repeated("<node id=\"a\"/>", 20),
          Local(2024, 3, 5, 9, 7, 2));
    w.add(QStringLiteral("Book.tmblproj/content/a.txt"), QByteArray("Once upon a time."),
          Local(2024, 3, 5, 9, 7, 4), ZipCompression::Store);
    w.add(QStringLiteral("Book.tmblproj/content/b.txt"), Repeated("and then ", 40),
          Local(2024, 3, 5, 9, 7, 6));
    return w.toBytes();
}

// Reads every entry; returns what came out by name.
QHash<QString, QByteArray> ReadAll(const ZipReader &r)
{
    // Entries with the same name would fall together, the last one winning. An exception from
    // readAt ends the whole read and goes to the caller.
    QHash<QString, QByteArray> out;
    for (int i = 0; i < r.count(); ++i)
        out.insert(r.entries()[i].name, r.readAt(i));
    return out;
}

} // namespace

TEST(ZipArchive, EntriesComeBackInOrderWithNamesBytesTimesAndMethods)
{
    struct Case {
        const char *name;
        QByteArray data;
        QDateTime modified;
        ZipCompression compression;
    };
    // The seconds are even, because a ZIP time has steps of two. In the binary case the explicit
    // length keeps the NULs inside, and its ninth byte is the literal's own terminating zero. The
    // signature of a local header within the content must not confuse the reader.
    const QList<Case> cases = {
        {"mimetype", QByteArray("application/epub+zip"), Local(2024, 1, 2, 3, 4, 6), ZipCompression::Store},
        {"Winter Book.tmblproj/content/scène-ü.txt", QString::fromUtf8("Ça va — “quoted” 😀\n").toUtf8(),
         Local(2023, 12, 31, 23, 59, 58), ZipCompression::Deflate},
        {"Winter Book.tmblproj/empty.txt", QByteArray(), Local(2000, 2, 29, 12, 0, 0), ZipCompression::Deflate},
        {"Winter Book.tmblproj/empty-stored.txt", QByteArray(), Local(2000, 2, 29, 12, 0, 0), ZipCompression::Store},
        {"word/document.xml", Repeated("<w:p><w:r><w:t>word </w:t></w:r></w:p>", 5000),
         Local(2024, 6, 30, 0, 0, 0), ZipCompression::Deflate},
        {"pictures/noise.png", RandomBytes(70000, 7), Local(2010, 7, 1, 8, 30, 10), ZipCompression::Deflate},
        {"pictures/noise-stored.png", RandomBytes(3000, 8), Local(2010, 7, 1, 8, 30, 12), ZipCompression::Store},
        {"binary/with-nul.bin", QByteArray("\0\x01\xff\0PK\x03\x04", 9), Local(1999, 1, 1, 1, 1, 2), ZipCompression::Deflate},
    };
    ZipWriter w;
    for (const Case &c : cases)
        w.add(QString::fromUtf8(c.name), c.data, c.modified, c.compression);
    const QString comment = QString::fromUtf8("book: Winter Book — 6f1c0e2a");
    w.setComment(comment);
    const QByteArray bytes = w.toBytes();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("snapshot.zip"));
    {
        // The inner scope closes the file, so its bytes are on disk before openFile reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The same checks run for an archive in memory and for one in a file, so the two ways of
    // opening cannot drift apart.
    const std::function<ZipReader()> opens[] = {
        [&] { return ZipReader(bytes); },
        [&] { return ZipReader::openFile(path); },
    };
    for (const auto &openReader : opens) {
        const ZipReader r = openReader();
        ASSERT_EQ(r.count(), cases.size());
        EXPECT_EQ(r.comment(), comment);
        for (int i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            const ZipEntryInfo &e = r.entries()[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(e.name, QString::fromUtf8(c.name));
            EXPECT_EQ(e.size, c.data.size());
            EXPECT_EQ(e.modified, c.modified);
            EXPECT_FALSE(e.encrypted);
            if (c.compression == ZipCompression::Store) {
                EXPECT_TRUE(e.isStored());
                EXPECT_EQ(e.compressedSize, c.data.size());
            } else {
                // 8 is deflate. It is kept for the empty entry too, so the writer does not switch
                // the method by size.
                EXPECT_EQ(e.method, 8);
            }
            EXPECT_EQ(r.indexOf(e.name), i);
            EXPECT_EQ(r.readAt(i), c.data);
            EXPECT_EQ(r.readNamed(e.name), c.data);
        }
        // The repetitive part really is compressed.
        EXPECT_LT(r.entries()[4].compressedSize * 20, r.entries()[4].size);
        // A missing name is an ordinary answer and no error: -1 from indexOf, no value from
        // readNamed. Names are compared with their case.
        EXPECT_EQ(r.indexOf(QStringLiteral("word/missing.xml")), -1);
        EXPECT_EQ(r.readNamed(QStringLiteral("word/missing.xml")), std::nullopt);
        EXPECT_EQ(r.readNamed(QStringLiteral("WORD/DOCUMENT.XML")), std::nullopt);
    }
}

TEST(ZipArchive, TimesAreKeptInTwoSecondStepsWithinTheZipRange)
{
    struct Case {
        QDateTime in;
        QDateTime out;
    };
    // An odd second goes down, 3 to 2. Times outside the range are moved to its nearest end,
    // 1980-01-01 or the last even second of 2107, instead of wrapping to a wrong year.
    const Case cases[] = {
        {Local(2024, 3, 5, 9, 7, 3), Local(2024, 3, 5, 9, 7, 2)},
        {Local(1980, 1, 1, 0, 0, 0), Local(1980, 1, 1, 0, 0, 0)},
        {Local(1975, 6, 1, 12, 0, 0), Local(1980, 1, 1, 0, 0, 0)},
        {Local(2150, 1, 1, 0, 0, 0), Local(2107, 12, 31, 23, 59, 58)},
    };
    ZipWriter w;
    int n = 0;
    for (const Case &c : cases)
        w.add(QStringLiteral("f%1").arg(n++), QByteArray("x"), c.in);
    // Two seconds of slack, because the stored time is rounded down and may lie before the moment
    // it was taken.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    // A null time stands for the current one.
    w.add(QStringLiteral("no-time"), QByteArray("x"), QDateTime());
    const ZipReader r(w.toBytes());
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(r.entries()[i].modified, cases[i].out) << i;
    const QDateTime now = r.entries().last().modified;
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTime());
}

TEST(ZipArchive, AnArchiveWithoutEntriesStillReadsWithItsComment)
{
    ZipWriter w;
    w.setComment(QStringLiteral("book: empty"));
    const ZipReader r(w.toBytes());
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.comment(), QStringLiteral("book: empty"));
    // An archive without entries matches an empty list, so this is a valid state and not a failure
    // to read.
    EXPECT_TRUE(ZipArchiveMatches(w.toBytes(), {}));
}

TEST(ZipArchive, EpubMimetypeIsTheFirstLocalHeaderStoredWithoutExtraField)
{
    ZipWriter w;
    const QByteArray mimetype("application/epub+zip");
    w.add(QStringLiteral("mimetype"), mimetype, Local(2024, 5, 1, 9, 30, 0), ZipCompression::Store);
    w.add(QStringLiteral("META-INF/container.xml"), Repeated("<rootfile/>", 10), Local(2024, 5, 1, 9, 30, 0));
    w.add(QStringLiteral("EPUB/book.css"), Repeated("p { margin: 0 }\n", 30), Local(2024, 5, 1, 9, 30, 0));
    const QByteArray z = w.toBytes();

    // 30 bytes of fixed header, 8 for the name and 20 for the content. The checks below read
    // inside this range without looking at the size again.
    ASSERT_GE(z.size(), 58);
    EXPECT_EQ(z.left(4), QByteArray("PK\x03\x04", 4));
    EXPECT_EQ(quint8(z[6]) & 0x01, 0) << "encrypted";
    EXPECT_EQ(quint8(z[6]) & 0x08, 0) << "sizes must be in the header, not in a data descriptor";
    EXPECT_EQ(Le(z, 8, 2), 0u) << "method";
    // The checksum, both sizes and the name length must already stand in this first header, since
    // a tool that identifies an EPUB looks at fixed places at the start of the file.
    EXPECT_EQ(Le(z, 14, 4), Crc32(mimetype));
    EXPECT_EQ(Le(z, 18, 4), 20u);
    EXPECT_EQ(Le(z, 22, 4), 20u);
    EXPECT_EQ(Le(z, 26, 2), 8u) << "name length";
    EXPECT_EQ(Le(z, 28, 2), 0u) << "extra field length";
    // With no extra field, the content follows the name directly and starts at byte 38.
    EXPECT_EQ(z.mid(30, 28), QByteArray("mimetypeapplication/epub+zip"));

    // Every entry is marked as a plain Unix file readable by all, so that
    // unpacking tools do not make files nobody can open.
    const Layout l = LayoutOf(z);
    ASSERT_EQ(l.central.size(), 3);
    for (qsizetype at : l.central) {
        // The upper byte of the "made by" field. The value 3 tells unpacking tools to read the
        // attributes below as a Unix mode.
        EXPECT_EQ(quint8(z[at + 5]), 3u) << "made on Unix";
        // The mode stands in the upper 16 bits: a regular file, writable by its owner and readable
        // by others.
        EXPECT_EQ(Le(z, at + 38, 4), 0100644u << 16);
    }
}

TEST(ZipArchive, MatchingComparesNamesAndBytesInOrder)
{
    ZipWriter w;
    w.add(QStringLiteral("r/a.txt"), QByteArray("alpha"), Local(2024, 1, 1, 0, 0, 0));
    w.add(QStringLiteral("r/b.txt"), Repeated("beta ", 100), Local(2024, 1, 1, 0, 0, 0), ZipCompression::Store);
    w.add(QStringLiteral("r/c.txt"), QByteArray(), Local(2024, 1, 1, 0, 0, 0));
    const QByteArray bytes = w.toBytes();
    // Taken from the writer, so the first case compares the archive with exactly what was put in.
    const QList<ZipWriteEntry> written = w.entries();

    struct Case {
        const char *what;
        std::function<void(QList<ZipWriteEntry> &)> change;
        bool matches;
    };
    // The size alone is not enough: "alphA" is as long as "alpha" and must still fail. In the
    // second entry of 500 bytes, index 250 is a "b", so writing an X there is a real change.
    const Case cases[] = {
        {"as written", [](QList<ZipWriteEntry> &) {}, true},
        {"times and methods do not count",
         [](QList<ZipWriteEntry> &e) {
             e[0].modified = QDateTime();
             e[1].compression = ZipCompression::Deflate;
         },
         true},
        {"other order", [](QList<ZipWriteEntry> &e) { e.swapItemsAt(0, 1); }, false},
        {"one byte differs", [](QList<ZipWriteEntry> &e) { e[1].data[250] = 'X'; }, false},
        {"same size, other bytes", [](QList<ZipWriteEntry> &e) { e[0].data = "alphA"; }, false},
        {"an entry more", [](QList<ZipWriteEntry> &e) { e.append(e[0]); }, false},
        {"an entry less", [](QList<ZipWriteEntry> &e) { e.removeLast(); }, false},
        {"renamed", [](QList<ZipWriteEntry> &e) { e[2].name = QStringLiteral("r/C.txt"); }, false},
        {"an empty entry expected to hold bytes", [](QList<ZipWriteEntry> &e) { e[2].data = "x"; }, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("check.zip"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    for (const Case &c : cases) {
        // A fresh copy for each case, so one change cannot leak into the next.
        QList<ZipWriteEntry> expected = written;
        c.change(expected);
        EXPECT_EQ(ZipArchiveMatches(bytes, expected), c.matches) << c.what;
        EXPECT_EQ(ZipArchiveMatchesFile(path, expected), c.matches) << c.what;
    }

    // A damaged or missing archive never matches, and never throws.
    QByteArray damaged = bytes;
    // Entry 1 is stored, so a flipped bit in its data changes the content itself and not a deflate
    // stream. Its sizes and name stay right, and the content or its checksum must give it away.
    const qsizetype local = LayoutOf(bytes).local[1];
    // The data begins after 30 fixed bytes, the name and the extra field of the local header; the
    // flipped byte is the fourth of the content.
    damaged[local + 30 + Le(bytes, local + 26, 2) + Le(bytes, local + 28, 2) + 3] ^= 0x20;
    EXPECT_FALSE(ZipArchiveMatches(damaged, written));
    // One byte less cuts into the end record or the comment behind it.
    EXPECT_FALSE(ZipArchiveMatches(bytes.left(bytes.size() - 1), written));
    EXPECT_FALSE(ZipArchiveMatchesFile(dir.filePath(QStringLiteral("none.zip")), written));
}

TEST(ZipArchive, EveryTruncationIsRefusedAsAnInputError)
{
    const QByteArray z = SmallArchive();
    // Runs from no bytes at all to one byte short; the whole archive is left out, as it must be
    // accepted.
    for (qsizetype n = 0; n < z.size(); ++n) {
        const QByteArray cut = z.left(n);
        bool refused = false;
        try {
            const ZipReader r(cut);
            // Reading belongs to the check, because an error that the constructor does not notice
            // may still show with the data.
            ReadAll(r);
        } catch (const EInOutError &e) {
            refused = true;
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_TRUE(refused) << "kept " << n << " of " << z.size() << " bytes";
    }
}

TEST(ZipArchive, DamageAnywhereGivesAnErrorOrTheTrueBytes)
{
    const QByteArray z = SmallArchive();
    QHash<QString, QByteArray> original;
    {
        const ZipReader r(z);
        original = ReadAll(r);
    }
    // Flips all bits, the lowest or the highest, so both small and large changes of a number in a
    // header are tried at each byte.
    const quint8 patterns[] = {0xFF, 0x01, 0x80};
    for (qsizetype at = 0; at < z.size(); ++at) {
        for (quint8 p : patterns) {
            QByteArray bad = z;
            bad[at] = char(quint8(bad[at]) ^ p);
            try {
                const ZipReader r(bad);
                const QHash<QString, QByteArray> got = ReadAll(r);
                for (auto it = got.cbegin(); it != got.cend(); ++it) {
                    // The damage hit the name itself, so there is no original content to compare
                    // with. Opening with another name is allowed here, wrong content under a known
                    // name is not.
                    if (!original.contains(it.key()))
                        continue;
                    EXPECT_EQ(it.value(), original.value(it.key()))
                        << "byte " << at << " ^ " << int(p) << " gave wrong data for "
                        << it.key().toStdString();
                }
            } catch (const EInOutError &) {
            }
        }
    }
}

TEST(ZipArchive, HostileHeadersAreRefusedWithAReason)
{
    const QByteArray base = SmallArchive();
    // The offsets hold for each patched copy as well, since a patch overwrites bytes and never
    // changes the length.
    const Layout l = LayoutOf(base);
    // Entry 0 is deflated, entry 1 stored.
    struct Case {
        const char *what;
        std::function<void(QByteArray &)> patch;
        ZipLimits limits;
        // A part of the expected message, so a refusal for another reason than the one patched in
        // does not pass.
        const char *expect; // part of the message
        // True when the constructor must refuse the archive, false when it opens and reading an
        // entry fails. An archive with one bad entry can thus still be listed.
        bool atOpen;
    };
    const ZipLimits defaults;
    ZipLimits fewEntries;
    fewEntries.maxEntries = 2;
    ZipLimits smallTotal;
    // The three entries hold 657 bytes, so this total is exceeded, though none of them is larger
    // than 500 by itself.
    smallTotal.maxTotalSize = 500;
    ZipLimits smallEntry;
    // Entry 0 has 280 bytes and is refused when it is read; the limit on one entry does not stop
    // the opening.
    smallEntry.maxEntrySize = 100;
    const Case cases[] = {
        {"huge declared size",
         [&](QByteArray &z) { PutLe(z, l.central[0] + 24, 4, 0xF0000000u); }, defaults, "too large", false},
        {"ratio no deflate can reach",
         [&](QByteArray &z) { PutLe(z, l.central[0] + 24, 4, 400u << 20); }, defaults,
         "declares more content", false},
        {"declared size below the real one",
         [&](QByteArray &z) { PutLe(z, l.central[0] + 24, 4, 10); }, defaults, "damaged", false},
        {"declared size above the real one",
         [&](QByteArray &z) { PutLe(z, l.central[0] + 24, 4, 5000); }, defaults, "damaged", false},
        {"stored entry whose sizes disagree",
         [&](QByteArray &z) { PutLe(z, l.central[1] + 24, 4, 18); }, defaults, "damaged", false},
        {"unknown compression method",
         [&](QByteArray &z) {
             // The local header gets the same method as the directory, so the two agree and the
             // unknown method is what is left to refuse.
             PutLe(z, l.central[0] + 10, 2, 97);
             PutLe(z, l.local[0] + 8, 2, 97);
         },
         defaults, "compression method", false},
        {"encrypted entry",
         [&](QByteArray &z) {
             // Sets the lowest flag bit and keeps the others. The local header gets it too, so the
             // headers agree.
             PutLe(z, l.central[1] + 8, 2, Le(z, l.central[1] + 8, 2) | 1);
             PutLe(z, l.local[1] + 6, 2, Le(z, l.local[1] + 6, 2) | 1);
         },
         defaults, "encrypted", false},
        {"central header signature broken",
         [&](QByteArray &z) { z[l.central[1] + 3] = 3; }, defaults, "", true},
        {"directory offset beyond the end",
         [&](QByteArray &z) { PutLe(z, l.eocd + 16, 4, quint32(z.size() + 1000)); }, defaults, "", true},
        {"more entries declared than present",
         [&](QByteArray &z) {
             // The end record holds the count twice, for this disk and for the whole archive, and
             // both must tell the same untruth.
             PutLe(z, l.eocd + 8, 2, 9);
             PutLe(z, l.eocd + 10, 2, 9);
         },
         defaults, "", true},
        {"name running past the directory",
         [&](QByteArray &z) { PutLe(z, l.central[2] + 28, 2, 0xFFFF); }, defaults, "", true},
        {"directory size larger than the file",
         [&](QByteArray &z) { PutLe(z, l.eocd + 12, 4, 0x7FFFFFFF); }, defaults, "", true},
        {"more entries than allowed", [](QByteArray &) {}, fewEntries, "holds 3 entries", true},
        {"more content than allowed", [](QByteArray &) {}, smallTotal, "more than 500 bytes", true},
        {"entry larger than allowed", [](QByteArray &) {}, smallEntry, "too large", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray z = base;
        c.patch(z);
        bool refused = false;
        // Starts as true and is cleared once the constructor has returned, so an exception from
        // the constructor leaves it set.
        bool refusedAtOpen = true;
        try {
            const ZipReader r(z, c.limits, QStringLiteral("hostile.zip"));
            refusedAtOpen = false;
            ReadAll(r);
        } catch (const EInOutError &e) {
            refused = true;
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expect))) << e.message().toStdString();
            // The name given to the constructor must appear in the message, as the writer
            // otherwise could not tell which file was refused.
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"hostile.zip\""))) << e.message().toStdString();
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(refusedAtOpen, c.atOpen);
    }
}

TEST(ZipArchive, RatioLimitIsTheCallersChoice)
{
    // Eight MiB of zeros deflate about a thousandfold: a real file, so the
    // default reads it; an importer that asks for less refuses it.
    ZipWriter w;
    w.add(QStringLiteral("blank.bmp"), QByteArray(8 << 20, '\0'), Local(2024, 1, 1, 0, 0, 0));
    w.add(QStringLiteral("small.txt"), QByteArray("kept"), Local(2024, 1, 1, 0, 0, 0));
    const QByteArray z = w.toBytes();
    // Read with the default limits, where a ratio of about a thousand is still accepted.
    EXPECT_EQ(ZipReader(z).readAt(0).size(), 8 << 20);
    ZipLimits strict;
    strict.maxRatio = 200;
    // Built outside the EXPECT_THROW, so the test also shows that the ratio is not a reason to
    // refuse the whole archive.
    const ZipReader r(z, strict);
    EXPECT_THROW(r.readAt(0), EInOutError);
    // A refused entry leaves the reader usable for the others.
    EXPECT_EQ(r.readAt(1), QByteArray("kept"));
}

TEST(ZipArchive, AStreamGivesTheEntryInPiecesAndChecksItAtTheEnd)
{
    // 300000 bytes of noise and 520000 of repeated text, so the stream passes from data that does
    // not shrink to data that does.
    const QByteArray data = RandomBytes(300000, 3) + Repeated("<w:r><w:t>word</w:t></w:r>", 20000);
    ZipWriter w;
    w.add(QStringLiteral("word/document.xml"), data, Local(2024, 1, 1, 0, 0, 0));
    const QByteArray z = w.toBytes();
    // One byte at a time, an odd size that does not line up with usual buffers, and a piece larger
    // than the whole entry of 820000 bytes.
    for (const qint64 piece : {qint64(1), qint64(4093), qint64(1) << 20}) {
        const ZipReader r(z);
        ZipEntryStream stream = r.openAt(0);
        EXPECT_EQ(stream.info().size, data.size());
        QByteArray got;
        QByteArray buffer(qsizetype(piece), Qt::Uninitialized);
        // A read may give fewer bytes than asked, so n and not the size of the buffer says how
        // much is appended. 0 marks the end.
        for (qint64 n; (n = stream.read(buffer.data(), piece)) > 0;)
            got.append(buffer.constData(), qsizetype(n));
        EXPECT_EQ(got, data) << piece;
        // Reading on after the end is allowed and gives 0 again.
        EXPECT_EQ(stream.read(buffer.data(), piece), 0);
    }
    // A flipped byte in the data shows at the latest when the end is met.
    const Layout l = LayoutOf(z);
    QByteArray bad = z;
    // The offset skips the local header with its name and extra field and goes 5000 bytes into the
    // compressed data.
    bad[l.local[0] + 30 + Le(z, l.local[0] + 26, 2) + Le(z, l.local[0] + 28, 2) + 5000] ^= 0x10;
    const ZipReader r(bad);
    // Must read to the end: the checksum can be compared once all bytes are there, so earlier
    // pieces may already have been handed out when the error comes. A caller must not treat them
    // as good before that.
    EXPECT_THROW(
        {
            ZipEntryStream stream = r.openAt(0);
            char buffer[65536];
            while (stream.read(buffer, sizeof buffer) > 0) {
            }
        },
        EInOutError);
    // The limits hold for a stream as for a whole read.
    ZipLimits small;
    // Far below the 820000 bytes of the entry. The refusal comes from openAt, before anything is
    // read.
    small.maxEntrySize = 1000;
    EXPECT_THROW(ZipReader(z, small).openAt(0), EInOutError);
}

TEST(ZipArchive, InputThatIsNoArchiveIsRefusedClearly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the full path, and the file is closed when the lambda ends, before the reader opens
    // it.
    const auto writeFile = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    struct Case {
        const char *what;
        // Opening is put off until the call inside the try block; done while the table is built,
        // it would throw outside of it.
        std::function<ZipReader()> open;
        const char *expect;
    };
    // The message holds the file's name when there is one, without its folder, and leaves it out
    // for bytes given without a name.
    const Case cases[] = {
        {"no bytes", [] { return ZipReader(QByteArray()); }, "The archive is empty"},
        {"plain text", [] { return ZipReader(QByteArray("just some words, not an archive")); },
         "The archive is not a ZIP archive."},
        {"noise", [] { return ZipReader(RandomBytes(4096, 3), ZipLimits(), QStringLiteral("x.docx")); },
         "The archive \"x.docx\" is not a ZIP archive."},
        {"a PDF", [] { return ZipReader(QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n")); },
         "is not a ZIP archive."},
        {"missing file", [&] { return ZipReader::openFile(dir.filePath(QStringLiteral("gone.zip"))); },
         "The archive \"gone.zip\" does not exist."},
        {"a folder", [&] { return ZipReader::openFile(dir.path()); }, "is not a file."},
        {"empty file", [&] { return ZipReader::openFile(writeFile(QStringLiteral("empty.docx"), {})); },
         "The archive \"empty.docx\" is empty"},
        {"text file", [&] { return ZipReader::openFile(writeFile(QStringLiteral("notes.docx"), "hello")); },
         "The archive \"notes.docx\" is not a ZIP archive."},
    };
    for (const Case &c : cases) {
        try {
            c.open();
            ADD_FAILURE() << c.what << " was opened";
        } catch (const EInOutError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expect)))
                << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(ZipArchive, WriterRefusesNamesAndCommentsAZipCannotHold)
{
    struct Case {
        const char *what;
        std::function<void(ZipWriter &)> act;
    };
    // A name and a comment have 16-bit lengths in a ZIP, at most 65535 bytes. The limit is on
    // bytes: 40000 times "é" is 80000 bytes in UTF-8, though fewer characters than that. The
    // repeated name clashes with the entry added in the loop.
    const Case cases[] = {
        {"empty name", [](ZipWriter &w) { w.add(QString(), "x", QDateTime()); }},
        {"NUL in name", [](ZipWriter &w) { w.add(QString::fromUtf8("a\0b", 3), "x", QDateTime()); }},
        {"same name twice", [](ZipWriter &w) { w.add(QStringLiteral("a.txt"), "y", QDateTime()); }},
        {"name too long", [](ZipWriter &w) { w.add(QString(70000, QLatin1Char('n')), "x", QDateTime()); }},
        {"comment too long", [](ZipWriter &w) { w.setComment(QString(40000, QChar(0x00E9))); }},
    };
    for (const Case &c : cases) {
        ZipWriter w;
        w.add(QStringLiteral("a.txt"), "x", QDateTime());
        EXPECT_THROW(c.act(w), EInOutError) << c.what;
        // What was added before stays intact.
        ASSERT_EQ(w.entries().size(), 1) << c.what;
        // A refused call must change nothing: the writer still gives a whole archive with the
        // first entry alone.
        EXPECT_TRUE(ZipArchiveMatches(w.toBytes(), w.entries())) << c.what;
    }
}

TEST(ZipArchive, UnsafeEntryNamesAreRecognised)
{
    struct Case {
        QString name;
        bool safe;
    };
    // Two dots are refused as a whole part of the path, so "a..b/..c/d.." passes and "a/.." does
    // not. Backslashes and drive letters are refused on this platform too, since they mean folders
    // elsewhere. The NUL case has an explicit length, or the name would end after "a".
    const Case cases[] = {
        {QStringLiteral("a.txt"), true},
        {QStringLiteral("Book.tmblproj/content/x.txt"), true},
        {QStringLiteral("word/media/"), true},
        {QStringLiteral("a..b/..c/d.."), true},
        {QStringLiteral("..."), true},
        {QString::fromUtf8("Schöne Bücher/Kapitel 1.txt"), true},
        {QString(), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/../../etc/passwd"), false},
        {QStringLiteral("a/.."), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("a\\b.txt"), false},
        {QStringLiteral("..\\x"), false},
        {QStringLiteral("C:x.txt"), false},
        {QStringLiteral("c:/windows"), false},
        {QString::fromUtf8("a\0/../../b", 10), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name.toStdString();
}

namespace {

// A file for the writer to replace from its start, and its descriptor.
struct OutFile {
    // O_TRUNC empties an existing file, so a path can be used again. A failed open leaves -1,
    // which the tests check before they use the descriptor.
    explicit OutFile(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
    }
    // The struct owns the descriptor. A copy would close the same number twice, so it is used in
    // place and not copied.
    ~OutFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    qint64 size() const
    {
        struct stat st;
        // Asks the descriptor and not the path. A failure gives -1, which cannot be mistaken for
        // an empty file.
        return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
    }
    int fd;
};

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT leaves this helper alone; the calling test goes on and fails again where it needs the
    // file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

TEST(ZipArchive, AFileWriterReadsEachFileAsItWritesAndKeepsItsDigest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Bytes that do not shrink, text that does, nothing at all, and one
    // kept as it is: larger than any piece libzip reads at a time.
    const QByteArray picture = RandomBytes(3 << 20, 7);
    // 39 bytes repeated 50000 times, nearly 2 MB that deflate to a small part of that.
    const QByteArray text = Repeated("The harbour lights came on one by one. ", 50000);
    const QByteArray stored = Repeated("stored ", 3000);
    WriteFile(dir.filePath(QStringLiteral("p.jpg")), picture);
    WriteFile(dir.filePath(QStringLiteral("a.txt")), text);
    WriteFile(dir.filePath(QStringLiteral("empty.txt")), QByteArray());
    WriteFile(dir.filePath(QStringLiteral("s.txt")), stored);

    const QString path = dir.filePath(QStringLiteral("out.zip"));
    OutFile out(path);
    // Without a descriptor the writes below would mean nothing, so the test stops here.
    ASSERT_GE(out.fd, 0);
    // What was in the file before goes, however long it was.
    ASSERT_EQ(::write(out.fd, QByteArray(8 << 20, 'x').constData(), 8 << 20), 8 << 20);
    // The descriptor now stands 8 MiB into the file. The writer must go back to the start and not
    // carry on from there. It works on a descriptor that the OutFile owns, so that has to live
    // longer.
    ZipFileWriter w(out.fd);
    w.addFile(QStringLiteral("B/pictures/p.jpg"), dir.filePath(QStringLiteral("p.jpg")), Local(2024, 3, 5, 9, 7, 2));
    w.addFile(QStringLiteral("B/content/a.txt"), dir.filePath(QStringLiteral("a.txt")), Local(2024, 3, 5, 9, 7, 4));
    w.addFile(QStringLiteral("B/empty.txt"), dir.filePath(QStringLiteral("empty.txt")), Local(2024, 3, 5, 9, 7, 6));
    w.addFile(QStringLiteral("B/s.txt"), dir.filePath(QStringLiteral("s.txt")), Local(2024, 3, 5, 9, 7, 8),
              ZipCompression::Store);
    w.setComment(QStringLiteral("Amblet book: /home/w/B.tmblproj"));
    // A repeated name is refused when it is added, and the four entries before it remain.
    EXPECT_THROW(w.addFile(QStringLiteral("B/s.txt"), dir.filePath(QStringLiteral("a.txt")), QDateTime()), EInOutError);
    // The files are read here and not when they are added, so they must still exist and be
    // unchanged in place at this point.
    w.write();
    // The picture keeps its 3 MiB and the rest adds little, so anything near 8 MiB would mean that
    // the old content was left behind the archive.
    EXPECT_LT(out.size(), 8 << 20);

    const ZipReader r = ZipReader::openFile(path);
    EXPECT_EQ(r.comment(), QStringLiteral("Amblet book: /home/w/B.tmblproj"));
    const QByteArray expected[] = {picture, text, QByteArray(), stored};
    ASSERT_EQ(r.count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.readAt(i), expected[i]) << i;
        // The seconds were given as 2, 4, 6 and 8, which is 2 + 2 * i.
        EXPECT_EQ(r.entries()[i].modified, Local(2024, 3, 5, 9, 7, 2 + 2 * i)) << i;
        EXPECT_EQ(w.entries()[i].name, r.entries()[i].name);
        EXPECT_EQ(w.entries()[i].size, expected[i].size()) << i;
        // The digest belongs to the content as read, before compression, and is filled in by
        // write().
        EXPECT_EQ(w.entries()[i].md5, QCryptographicHash::hash(expected[i], QCryptographicHash::Md5)) << i;
    }
    EXPECT_TRUE(r.entries()[3].isStored());
    EXPECT_FALSE(r.entries()[1].isStored());
    // Shows that deflate is what an entry gets when no method is given.
    EXPECT_LT(r.entries()[1].compressedSize, text.size() / 10);

    // The check against what was read: names, sizes and digests in order.
    const QList<ZipStreamedEntry> written = w.entries();
    struct Case {
        const char *what;
        std::function<void(QList<ZipStreamedEntry> &)> change;
        bool matches;
    };
    // The size and the digest are changed one at a time, so each must be compared for itself.
    const Case cases[] = {
        {"as read", [](QList<ZipStreamedEntry> &) {}, true},
        {"another digest", [](QList<ZipStreamedEntry> &e) { e[1].md5[0] = char(e[1].md5[0] ^ 1); }, false},
        {"another size", [](QList<ZipStreamedEntry> &e) { ++e[0].size; }, false},
        {"another order", [](QList<ZipStreamedEntry> &e) { e.swapItemsAt(1, 2); }, false},
        {"an entry less", [](QList<ZipStreamedEntry> &e) { e.removeLast(); }, false},
        {"renamed", [](QList<ZipStreamedEntry> &e) { e[2].name = QStringLiteral("B/Empty.txt"); }, false},
    };
    for (const Case &c : cases) {
        QList<ZipStreamedEntry> e = written;
        c.change(e);
        EXPECT_EQ(ZipArchiveMatchesFile(path, e), c.matches) << c.what;
    }
    // Damage in the data shows; a set cancel gives false and no error.
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(ZipArchiveMatchesFile(path, written, &stop));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The picture comes first and makes up nearly the whole archive, so a third of the way in lies
    // within its data. Inverting the byte makes sure that it changes.
    bytes[bytes.size() / 3] = char(~bytes[bytes.size() / 3]);
    // readAll left the position at the end; without going back, the bytes would be added behind
    // the archive instead of replacing it.
    f.seek(0);
    f.write(bytes);
    // Closing flushes the buffered bytes, so the check below sees the damage.
    f.close();
    EXPECT_FALSE(ZipArchiveMatchesFile(path, written));
}

TEST(ZipArchive, AFileWriterThatCannotFinishRaisesAndLeavesTheFileEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.filePath(QStringLiteral("a.txt")), RandomBytes(1 << 20, 9));
    // A pipe without a writer would block an ordinary open for reading for ever, which would hang
    // the test and not fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0644), 0);
    struct Case {
        const char *what;
        QString second; // the file added after a.txt
        bool cancel;
        QString message; // the start of the error's text
    };
    // In each case a.txt comes first and is good, so the failure of the second file meets a writer
    // that already has work behind it. In the cancelled case both files are good and the flag
    // alone must stop it.
    const Case cases[] = {
        {"a file gone since it was listed", dir.filePath(QStringLiteral("gone.txt")), false,
         QStringLiteral("Unable to open file")},
        // Opened without waiting for a writer, and refused.
        {"a pipe in a file's place", dir.filePath(QStringLiteral("pipe")), false,
         QStringLiteral("Expected a regular file")},
        {"cancelled", dir.filePath(QStringLiteral("a.txt")), true,
         QStringLiteral("The archive was not finished: its writing was stopped.")},
    };
    for (const Case &c : cases) {
        OutFile out(dir.filePath(QStringLiteral("out.zip")));
        ASSERT_GE(out.fd, 0);
        // Declared before the writer, which is given its address, so it is still there when the
        // writer is destroyed.
        std::atomic<bool> stop{c.cancel};
        ZipFileWriter w(out.fd);
        w.setCancel(&stop);
        w.addFile(QStringLiteral("B/a.txt"), dir.filePath(QStringLiteral("a.txt")), Local(2024, 1, 1, 0, 0, 0));
        // Stands outside the try block: adding a missing file or a pipe must not throw, as the
        // file is first looked at in write().
        w.addFile(QStringLiteral("B/b.txt"), c.second, Local(2024, 1, 1, 0, 0, 0));
        // Stays empty when nothing is thrown, and the check of the message then fails.
        QString message;
        try {
            w.write();
        } catch (const EInOutError &e) {
            message = e.message();
        }
        EXPECT_TRUE(message.startsWith(c.message)) << c.what << ": " << message.toStdString();
        // No part of an archive may remain, not even the entry that was good, so that nobody takes
        // a broken file for a finished one.
        EXPECT_EQ(out.size(), 0) << c.what;
    }
}
