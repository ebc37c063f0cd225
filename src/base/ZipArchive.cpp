#include "ZipArchive.h"

#include "Exceptions.h"
#include "Numbers.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

namespace {

// The most a ZIP can hold in a 16-bit length field.
constexpr qint64 kMaxFieldLength = 0xFFFF;

// Regular file, rw-r--r--, so that extracting tools give readable files.
constexpr zip_uint32_t kUnixFileAttributes = 0100644u << 16;

QString Quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Why libzip failed, as the end of a sentence that starts with the archive.
QString ArchiveReason(zip_error_t *error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("is not a ZIP archive.");
    case ZIP_ER_MULTIDISK:
        return QStringLiteral("is split over several files, which cannot be read.");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("is encrypted and cannot be read.");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("uses a compression method that cannot be read.");
    case ZIP_ER_MEMORY:
        return QStringLiteral("cannot be read: there is not enough memory.");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        if (zip_error_code_system(error) != 0)
            return QStringLiteral("could not be read: %1.")
                .arg(QString::fromLocal8Bit(std::strerror(zip_error_code_system(error))));
        return QStringLiteral("could not be read.");
    default:
        return QStringLiteral("is damaged or incomplete.");
    }
}

QString Capitalised(QString s)
{
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// DOS times hold 1980 to 2107; outside that libzip would wrap the year.
time_t DosRangeTime(const QDateTime &when)
{
    QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    const QDateTime earliest(QDate(1980, 1, 1), QTime(0, 0, 0));
    const QDateTime latest(QDate(2107, 12, 31), QTime(23, 59, 58));
    t = std::clamp(t, earliest, latest);
    return static_cast<time_t>(t.toSecsSinceEpoch());
}

// An archive with no entries; libzip writes nothing at all for one.
QByteArray EmptyArchive(const QByteArray &comment)
{
    QByteArray out("PK\x05\x06", 4);
    out.append(16, '\0');
    out.append(char(comment.size() & 0xFF));
    out.append(char((comment.size() >> 8) & 0xFF));
    out.append(comment);
    return out;
}

[[noreturn]] void WriterFails(zip_error_t *error)
{
    throw EInOutError(QStringLiteral("The archive could not be built: %1.")
                          .arg(QString::fromUtf8(zip_error_strerror(error))));
}

} // namespace

// ---------------------------------------------------------------------------
// Writer

void ZipWriter::add(const QString &name, const QByteArray &data, const QDateTime &modified,
                    ZipCompression compression)
{
    if (name.isEmpty())
        throw EInOutError(QStringLiteral("An archive entry needs a name."));
    if (name.contains(QChar(0)))
        throw EInOutError(QStringLiteral("The archive entry name %1 holds a NUL character.")
                              .arg(Quoted(name)));
    if (name.toUtf8().size() > kMaxFieldLength)
        throw EInOutError(QStringLiteral("The archive entry name %1 is too long.")
                              .arg(Quoted(name.left(60) + QStringLiteral("…"))));
    if (m_names.contains(name))
        throw EInOutError(QStringLiteral("The archive already holds an entry named %1.")
                              .arg(Quoted(name)));
    m_names.insert(name, int(m_entries.size()));
    m_entries.append(ZipWriteEntry{name, data, modified, compression});
}

void ZipWriter::setComment(const QString &comment)
{
    const QByteArray bytes = comment.toUtf8();
    if (bytes.size() > kMaxFieldLength)
        throw EInOutError(QStringLiteral("The archive comment is too long."));
    m_comment = bytes;
}

QByteArray ZipWriter::toBytes() const
{
    if (m_entries.isEmpty())
        return EmptyArchive(m_comment);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EInOutError(QStringLiteral("The archive could not be built: %1.").arg(why));
    }
    zip_t *za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!za) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(out);
        throw EInOutError(QStringLiteral("The archive could not be built: %1.").arg(why));
    }
    zip_error_fini(&error);
    // Closing the archive frees its source; keep it to read the bytes back.
    zip_source_keep(out);

    auto abandon = [&]() {
        zip_error_t copy;
        zip_error_init(&copy);
        zip_error_set(&copy, zip_error_code_zip(zip_get_error(za)), zip_error_code_system(zip_get_error(za)));
        zip_discard(za);
        zip_source_free(out);
        const QString why = QString::fromUtf8(zip_error_strerror(&copy));
        zip_error_fini(&copy);
        throw EInOutError(QStringLiteral("The archive could not be built: %1.").arg(why));
    };

    for (const ZipWriteEntry &entry : m_entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_source_t *data = zip_source_buffer(za, entry.data.constData(),
                                               zip_uint64_t(entry.data.size()), 0);
        if (!data)
            abandon();
        const zip_int64_t index = zip_file_add(za, name.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            abandon();
        }
        const zip_int32_t method =
            entry.compression == ZipCompression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(za, zip_uint64_t(index), method, 0) < 0
            || zip_file_set_mtime(za, zip_uint64_t(index), DosRangeTime(entry.modified), 0) < 0
            || zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                kUnixFileAttributes) < 0)
            abandon();
    }
    if (!m_comment.isEmpty()
        && zip_set_archive_comment(za, m_comment.constData(), zip_uint16_t(m_comment.size())) < 0)
        abandon();
    if (zip_close(za) < 0)
        abandon();

    // The archive is now the content of the buffer source.
    QByteArray bytes;
    bool ok = zip_source_open(out) == 0;
    if (ok) {
        ok = zip_source_seek(out, 0, SEEK_END) == 0;
        const zip_int64_t size = ok ? zip_source_tell(out) : -1;
        ok = size >= 0 && zip_source_seek(out, 0, SEEK_SET) == 0;
        if (ok) {
            bytes.resize(qsizetype(size));
            ok = zip_source_read(out, bytes.data(), zip_uint64_t(size)) == size;
        }
        zip_source_close(out);
    }
    if (!ok) {
        zip_error_t copy;
        zip_error_init(&copy);
        zip_error_set(&copy, zip_error_code_zip(zip_source_error(out)),
                      zip_error_code_system(zip_source_error(out)));
        zip_source_free(out);
        WriterFails(&copy);
    }
    zip_source_free(out);
    return bytes;
}

// ---------------------------------------------------------------------------
// Reader

ZipReader::ZipReader(const QByteArray &archive, const ZipLimits &limits, const QString &name)
    : m_data(archive), m_limits(limits), m_name(name)
{
    if (m_data.isEmpty())
        fail(QStringLiteral("is empty; it is not a ZIP archive."));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(m_data.constData(), zip_uint64_t(m_data.size()), 0, &error);
    if (!source) {
        const QString why = ArchiveReason(&error);
        zip_error_fini(&error);
        fail(why);
    }
    zip_error_fini(&error);
    open(source);
}

ZipReader ZipReader::openFile(const QString &path, const ZipLimits &limits)
{
    ZipReader reader;
    reader.m_limits = limits;
    const QFileInfo info(path);
    reader.m_name = info.fileName();
    if (!info.exists())
        reader.fail(QStringLiteral("does not exist."));
    if (!info.isFile())
        reader.fail(QStringLiteral("is not a file."));
    if (info.size() == 0)
        reader.fail(QStringLiteral("is empty; it is not a ZIP archive."));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &error);
    if (!source) {
        const QString why = ArchiveReason(&error);
        zip_error_fini(&error);
        reader.fail(why);
    }
    zip_error_fini(&error);
    reader.open(source);
    return reader;
}

void ZipReader::open(zip_source *source)
{
    zip_error_t error;
    zip_error_init(&error);
    m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_zip) {
        const QString why = ArchiveReason(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        fail(why);
    }
    zip_error_fini(&error);
    try {
        readDirectory();
    } catch (...) {
        // A constructor that throws runs no destructor; let go of libzip here.
        zip_discard(m_zip);
        m_zip = nullptr;
        throw;
    }
}

void ZipReader::readDirectory()
{
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    if (count < 0)
        fail(QStringLiteral("is damaged or incomplete."));
    if (count > m_limits.maxEntries)
        fail(QStringLiteral("holds %1 entries; at most %2 can be read.")
                 .arg(FormatCount(count), FormatCount(m_limits.maxEntries)));

    m_entries.reserve(qsizetype(count));
    quint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &st) < 0)
            fail(QStringLiteral("is damaged or incomplete."));
        constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE
                                        | ZIP_STAT_COMP_METHOD;
        if ((st.valid & needed) != needed || st.name == nullptr)
            fail(QStringLiteral("is damaged or incomplete."));
        // Sizes beyond 63 bits are no real entry; clamp so that the limits catch them.
        const auto clamp63 = [](zip_uint64_t v) {
            return qint64(std::min<zip_uint64_t>(v, zip_uint64_t(std::numeric_limits<qint64>::max())));
        };
        ZipEntryInfo info;
        info.name = QString::fromUtf8(st.name);
        info.size = clamp63(st.size);
        info.compressedSize = clamp63(st.comp_size);
        info.method = st.comp_method;
        info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        if (st.valid & ZIP_STAT_MTIME)
            info.modified = QDateTime::fromSecsSinceEpoch(qint64(st.mtime));
        total = (total > std::numeric_limits<quint64>::max() - st.size)
                    ? std::numeric_limits<quint64>::max()
                    : total + st.size;
        if (!m_firstIndex.contains(info.name))
            m_firstIndex.insert(info.name, int(i));
        m_entries.append(std::move(info));
    }
    if (total > quint64(m_limits.maxTotalSize))
        fail(QStringLiteral("is too large to read: its entries hold more than %1 bytes.")
                 .arg(FormatCount(m_limits.maxTotalSize)));

    int length = 0;
    const char *comment = zip_get_archive_comment(m_zip, &length, 0);
    if (comment && length > 0)
        m_comment = QString::fromUtf8(comment, length);
}

ZipReader::~ZipReader()
{
    if (m_zip)
        zip_discard(m_zip);
}

ZipReader::ZipReader(ZipReader &&other) noexcept
    : m_zip(std::exchange(other.m_zip, nullptr)),
      m_data(std::move(other.m_data)),
      m_limits(other.m_limits),
      m_name(std::move(other.m_name)),
      m_entries(std::move(other.m_entries)),
      m_firstIndex(std::move(other.m_firstIndex)),
      m_comment(std::move(other.m_comment))
{
}

ZipReader &ZipReader::operator=(ZipReader &&other) noexcept
{
    if (this != &other) {
        if (m_zip)
            zip_discard(m_zip);
        m_zip = std::exchange(other.m_zip, nullptr);
        m_data = std::move(other.m_data);
        m_limits = other.m_limits;
        m_name = std::move(other.m_name);
        m_entries = std::move(other.m_entries);
        m_firstIndex = std::move(other.m_firstIndex);
        m_comment = std::move(other.m_comment);
    }
    return *this;
}

QString ZipReader::label() const
{
    return m_name.isEmpty() ? QStringLiteral("the archive")
                            : QStringLiteral("the archive %1").arg(Quoted(m_name));
}

void ZipReader::fail(const QString &reason) const
{
    throw EInOutError(Capitalised(label()) + QLatin1Char(' ') + reason);
}

int ZipReader::indexOf(const QString &name) const
{
    return m_firstIndex.value(name, -1);
}

ZipEntryStream ZipReader::openAt(int index) const
{
    if (!m_zip || index < 0 || index >= m_entries.size())
        throw EInOutError(QStringLiteral("%1 has no entry number %2.")
                              .arg(Capitalised(label()))
                              .arg(index));
    const ZipEntryInfo &entry = m_entries[index];
    const auto entryFails = [&](const QString &reason) {
        throw EInOutError(QStringLiteral("The entry %1 in %2 %3")
                              .arg(Quoted(entry.name), label(), reason));
    };
    if (entry.encrypted)
        entryFails(QStringLiteral("is encrypted and cannot be read."));
    if (!zip_compression_method_supported(entry.method, 0))
        entryFails(QStringLiteral("uses a compression method that cannot be read."));
    if (entry.size > m_limits.maxEntrySize)
        entryFails(QStringLiteral("is too large to read: it holds %1 bytes, and at most %2 are read.")
                       .arg(FormatCount(entry.size), FormatCount(m_limits.maxEntrySize)));
    if (entry.isStored() ? entry.size != entry.compressedSize
                         : (entry.size > 0 && entry.compressedSize == 0))
        entryFails(QStringLiteral("is damaged or incomplete."));
    if (!entry.isStored() && entry.size / std::max<qint64>(entry.compressedSize, 1) > m_limits.maxRatio)
        entryFails(QStringLiteral("declares more content than its compressed data can hold; "
                                  "it is not read."));

    zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!file)
        entryFails(ArchiveReason(zip_get_error(m_zip)));
    return ZipEntryStream(file, entry, label());
}

QByteArray ZipReader::readAt(int index) const
{
    ZipEntryStream stream = openAt(index);
    const qint64 size = stream.info().size;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = stream.read(bytes.data() + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    // The stream refuses data beyond the declared size; this meets its end.
    char spare = 0;
    stream.read(&spare, 1);
    return bytes;
}

ZipEntryStream::ZipEntryStream(zip_file_t *file, const ZipEntryInfo &info, const QString &archiveLabel)
    : m_file(file), m_info(info), m_archiveLabel(archiveLabel)
{
}

ZipEntryStream::~ZipEntryStream()
{
    if (m_file)
        zip_fclose(m_file);
}

ZipEntryStream::ZipEntryStream(ZipEntryStream &&other) noexcept
    : m_file(std::exchange(other.m_file, nullptr)),
      m_info(std::move(other.m_info)),
      m_archiveLabel(std::move(other.m_archiveLabel)),
      m_got(other.m_got),
      m_done(other.m_done)
{
}

void ZipEntryStream::fail(const QString &reason) const
{
    throw EInOutError(QStringLiteral("The entry %1 in %2 %3").arg(Quoted(m_info.name), m_archiveLabel, reason));
}

qint64 ZipEntryStream::read(char *data, qint64 max)
{
    if (m_done || max <= 0)
        return 0;
    if (!m_file)
        fail(QStringLiteral("could not be read."));
    const qint64 want = std::min(max, m_info.size - m_got);
    char spare = 0;
    // Once the declared size is in, one more read must meet the end: that is
    // where libzip checks the CRC, and more data means a lying header.
    const zip_int64_t n = want > 0 ? zip_fread(m_file, data, zip_uint64_t(want)) : zip_fread(m_file, &spare, 1);
    if (n < 0)
        fail(ArchiveReason(zip_file_get_error(m_file)));
    if (want == 0) {
        if (n != 0)
            fail(QStringLiteral("is damaged or incomplete."));
        m_done = true;
        return 0;
    }
    if (n == 0)
        fail(QStringLiteral("is damaged or incomplete."));
    m_got += n;
    return n;
}

std::optional<QByteArray> ZipReader::readNamed(const QString &name) const
{
    const int index = indexOf(name);
    if (index < 0)
        return std::nullopt;
    return readAt(index);
}

// ---------------------------------------------------------------------------
// Checks

namespace {

// Limits that fit exactly what we meant to write, so that our own archive is
// never refused for its size and a damaged one cannot make us read more.
ZipLimits LimitsFor(const QList<ZipWriteEntry> &expected)
{
    ZipLimits limits;
    limits.maxEntries = expected.size();
    limits.maxEntrySize = 0;
    limits.maxTotalSize = 0;
    for (const ZipWriteEntry &e : expected) {
        limits.maxEntrySize = std::max<qint64>(limits.maxEntrySize, e.data.size());
        limits.maxTotalSize += e.data.size();
    }
    limits.maxRatio = std::numeric_limits<qint64>::max();
    return limits;
}

bool Matches(const ZipReader &reader, const QList<ZipWriteEntry> &expected)
{
    if (reader.count() != expected.size())
        return false;
    for (int i = 0; i < reader.count(); ++i) {
        const ZipEntryInfo &info = reader.entries()[i];
        if (info.name != expected[i].name || info.size != expected[i].data.size())
            return false;
        if (reader.readAt(i) != expected[i].data)
            return false;
    }
    return true;
}

} // namespace

bool ZipArchiveMatches(const QByteArray &archive, const QList<ZipWriteEntry> &expected)
{
    try {
        return Matches(ZipReader(archive, LimitsFor(expected)), expected);
    } catch (const std::exception &) {
        return false;
    }
}

bool ZipArchiveMatchesFile(const QString &path, const QList<ZipWriteEntry> &expected)
{
    try {
        return Matches(ZipReader::openFile(path, LimitsFor(expected)), expected);
    } catch (const std::exception &) {
        return false;
    }
}

bool IsSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].unicode() < 128
        && name[0].isLetter())
        return false;
    qsizetype componentStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        const bool end = i == name.size();
        if (!end) {
            const QChar c = name[i];
            if (c.unicode() == 0 || c == QLatin1Char('\\'))
                return false;
            if (c != QLatin1Char('/'))
                continue;
        }
        if (i - componentStart == 2 && name[componentStart] == QLatin1Char('.')
            && name[componentStart + 1] == QLatin1Char('.'))
            return false;
        componentStart = i + 1;
    }
    return true;
}
