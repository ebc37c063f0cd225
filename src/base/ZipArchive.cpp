/*
 * Builds ZIP archives with libzip, either in memory or straight into an open file, and reads
 * archives back under limits on count, size and compression ratio. Both writers only collect
 * entries at first; the real work, with file reading and compression, happens when libzip closes
 * the archive. The reader takes in the directory when it opens, judges entries by their declared
 * sizes, and hands data out through a stream that checks those declarations against what really
 * arrives. The matching functions at the end join the two halves: they reopen a written archive
 * and compare it with what was meant to go in. Failures are thrown as EInOutError; the matching
 * functions turn them into false.
 */
#include "ZipArchive.h"

#include "Exceptions.h"
#include "Numbers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The result must fit after "The archive x" as well as after "The entry x in the archive y",
    // since openAt and the entry stream use these clauses too. Codes without a case of their own,
    // such as a CRC mismatch, end in the default.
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
        // Without a system error code strerror would describe a success, so the reason is then
        // left out.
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
    // A missing time becomes the present one.
    QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    const QDateTime earliest(QDate(1980, 1, 1), QTime(0, 0, 0));
    // DOS times count seconds in steps of two, so 23:59:58 is the last moment they can hold. A
    // file from 1975 gets 1 January 1980, 00:00.
    const QDateTime latest(QDate(2107, 12, 31), QTime(23, 59, 58));
    t = std::clamp(t, earliest, latest);
    return static_cast<time_t>(t.toSecsSinceEpoch());
}

// An archive with no entries; libzip writes nothing at all for one.
QByteArray EmptyArchive(const QByteArray &comment)
{
    // This is the end of central directory record: signature, 16 zero bytes for disk numbers,
    // entry counts, directory size and offset, then the comment length, low byte first. Without a
    // comment it is 22 bytes; a comment of 300 bytes gives the length bytes 0x2C 0x01.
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

namespace {

// A name that an archive can hold and does not hold yet.
void CheckNewEntryName(const QHash<QString, int> &names, const QString &name)
{
    if (name.isEmpty())
        throw EInOutError(QStringLiteral("An archive entry needs a name."));
    // Names reach libzip as C strings, so a NUL would silently cut the name short there.
    if (name.contains(QChar(0)))
        throw EInOutError(QStringLiteral("The archive entry name %1 holds a NUL character.")
                              .arg(Quoted(name)));
    // The stored length counts UTF-8 bytes, not characters: 40000 times "é" is 80000 bytes and is
    // refused. The message shows only the first 60 characters.
    if (name.toUtf8().size() > kMaxFieldLength)
        throw EInOutError(QStringLiteral("The archive entry name %1 is too long.")
                              .arg(Quoted(name.left(60) + QStringLiteral("…"))));
    if (names.contains(name))
        throw EInOutError(QStringLiteral("The archive already holds an entry named %1.")
                              .arg(Quoted(name)));
}

// Gives the comment as UTF-8 of at most 65535 bytes. The writers rely on this when they cast its
// size to 16 bits.
QByteArray CheckedComment(const QString &comment)
{
    const QByteArray bytes = comment.toUtf8();
    if (bytes.size() > kMaxFieldLength)
        throw EInOutError(QStringLiteral("The archive comment is too long."));
    return bytes;
}

} // namespace

void ZipWriter::add(const QString &name, const QByteArray &data, const QDateTime &modified,
                    ZipCompression compression)
{
    // The check throws before anything is stored, so a refused entry leaves the writer as it was.
    CheckNewEntryName(m_names, name);
    m_names.insert(name, int(m_entries.size()));
    m_entries.append(ZipWriteEntry{name, data, modified, compression});
}

void ZipWriter::setComment(const QString &comment)
{
    m_comment = CheckedComment(comment);
}

// Builds the archive anew from the collected entries at each call: open a growing buffer as the
// target, register the entries, close to have it written, then read the buffer back.
QByteArray ZipWriter::toBytes() const
{
    if (m_entries.isEmpty())
        return EmptyArchive(m_comment);

    // This error serves only until the archive is open; from then on libzip keeps errors in the
    // archive itself.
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
        // The archive takes over its source only when opening succeeds, so here it still has to be
        // freed.
        zip_source_free(out);
        throw EInOutError(QStringLiteral("The archive could not be built: %1.").arg(why));
    }
    zip_error_fini(&error);
    // Closing the archive frees its source; keep it to read the bytes back.
    zip_source_keep(out);

    // Ends a failed build and does not return. The error codes are copied first because
    // zip_discard destroys the archive together with its error. The second free drops the extra
    // reference taken just above.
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
        // The final 0 tells libzip not to free the bytes. It does not copy them either, so the
        // entries must stay untouched until zip_close has run.
        zip_source_t *data = zip_source_buffer(za, entry.data.constData(),
                                               zip_uint64_t(entry.data.size()), 0);
        if (!data)
            abandon();
        const zip_int64_t index = zip_file_add(za, name.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A successful zip_file_add takes over the data source; after a failure it is still
            // ours to free.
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
    // Compression and writing take place here. If closing fails the archive stays open, which is
    // why abandon can still read its error and discard it.
    if (zip_close(za) < 0)
        abandon();

    // The archive is now the content of the buffer source.
    QByteArray bytes;
    // Each step runs only if the one before it succeeded, and a failed seek counts as size -1. The
    // size comes from the position at the end, and the single read must deliver exactly that many
    // bytes.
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
        // The error belongs to the source, so it is copied before the source is freed.
        zip_error_set(&copy, zip_error_code_zip(zip_source_error(out)),
                      zip_error_code_system(zip_source_error(out)));
        zip_source_free(out);
        WriterFails(&copy);
    }
    // Drops the reference kept before closing, which frees the buffer; the bytes have been copied
    // out by now.
    zip_source_free(out);
    return bytes;
}

// ---------------------------------------------------------------------------
// Writer into a file

namespace {

// The archive being written: libzip writes through this into the caller's
// file, so that no temporary file of its own is made.
struct OutputFile
{
    // Belongs to the caller and is not closed here.
    int fd = -1;
    // Position and size mirror the file as libzip sees it, so that telling and seeking need no
    // system call to find out where they are.
    qint64 position = 0;
    qint64 size = 0;
    zip_error_t error;
};

// Answers libzip's commands for the archive being written. A negative result means failure; libzip
// then asks for the details with ZIP_SOURCE_ERROR, so each failing branch must fill in the error
// first.
zip_int64_t OutputCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *out = static_cast<OutputFile *>(state);
    // Has to follow the failed system call directly, because it picks up errno.
    const auto systemFails = [out](int code) {
        zip_error_set(&out->error, code, errno);
        return zip_int64_t(-1);
    };
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
        // Yields null, with the error set, when libzip's buffer is too small for the structure.
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &out->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        // The size is given as zero whatever the file holds, so old content is not taken for an
        // archive to be extended.
        st->size = 0;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_FREE:
        // Nothing to read: the archive starts empty.
        return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        // Starting, rolling back and removing all mean an empty file, so a failed build does not
        // leave half an archive behind. The seek is needed as well: ftruncate leaves the offset
        // where it was, and the next write would then begin after a gap of zero bytes.
        if (::ftruncate(out->fd, 0) != 0 || ::lseek(out->fd, 0, SEEK_SET) != 0)
            return systemFails(ZIP_ER_WRITE);
        out->position = out->size = 0;
        return 0;
    case ZIP_SOURCE_COMMIT_WRITE:
        // The bytes are already in the caller's file, so there is no temporary file to move into
        // place.
        return 0;
    case ZIP_SOURCE_WRITE: {
        const char *bytes = static_cast<const char *>(data);
        zip_uint64_t done = 0;
        // write may take only part of the data: of 100 bytes it may accept 60, and the next round
        // sends the remaining 40 from offset 60. An interrupted call is simply repeated.
        while (done < length) {
            const ssize_t n = ::write(out->fd, bytes + done, size_t(length - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return systemFails(ZIP_ER_WRITE);
            done += zip_uint64_t(n);
        }
        out->position += qint64(length);
        // libzip goes back to complete headers it wrote earlier. Rewriting 30 bytes at position 0
        // of a 1000-byte archive moves the position to 30, but the size must stay 1000.
        out->size = std::max(out->size, out->position);
        return zip_int64_t(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        // Turns libzip's offset and origin into an absolute position. A seek from the end is
        // worked out from size, so size has to be right at this point.
        const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(out->position), zip_uint64_t(out->size), data,
                                                              length, &out->error);
        if (to < 0)
            return -1;
        if (::lseek(out->fd, off_t(to), SEEK_SET) != off_t(to))
            return systemFails(ZIP_ER_SEEK);
        out->position = to;
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return out->position;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&out->error, data, length);
    default:
        zip_error_set(&out->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// One file to put in: opened and read only when libzip asks for its bytes.
struct ZipFileWriter::Source
{
    // The name is set when the file is added; size and MD5 are filled in while libzip reads it.
    ZipStreamedEntry entry;
    // In the encoding of the file system, ready for open().
    QByteArray path;
    QDateTime modified;
    ZipCompression compression = ZipCompression::Deflate;
    // Handed over at the start of writing; null means that the writing cannot be stopped.
    const std::atomic<bool> *cancel = nullptr;
    // -1 whenever no file is open.
    int fd = -1;
    QCryptographicHash md5{QCryptographicHash::Md5};
    zip_error_t error;
    QString failure; // why the file could not be read, for the message

    // Answers libzip's commands for one input file. libzip calls it from within zip_close, so what
    // goes wrong here surfaces as a failure of that call, and failure carries the text with the
    // file's path.
    static zip_int64_t Callback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *s = static_cast<Source *>(state);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        case ZIP_SOURCE_OPEN:
            // Opened again, the file is read again from its start.
            s->closeFile();
            do {
                // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK
                // keeps open() from waiting for ever on a pipe without a writer, which matters
                // because the kind of file is tested only after opening.
                s->fd = ::open(s->path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            } while (s->fd < 0 && errno == EINTR);
            if (s->fd < 0) {
                s->failure = QStringLiteral("Unable to open file \"%1\"").arg(QFile::decodeName(s->path));
                zip_error_set(&s->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            // Something else put in the file's place since it was listed
            // (a pipe, a device) is not read.
            if (struct stat st; ::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                s->closeFile();
                s->failure = QStringLiteral("Expected a regular file: %1").arg(QFile::decodeName(s->path));
                zip_error_set(&s->error, ZIP_ER_OPEN, 0);
                return -1;
            }
            // Both start afresh at each opening; otherwise a file read twice would be counted and
            // hashed twice.
            s->md5.reset();
            s->entry.size = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Looked at before each block, so a stop takes effect at the next read and not at the
            // end of a large file.
            if (s->cancel && s->cancel->load()) {
                zip_error_set(&s->error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
            ssize_t n;
            do {
                n = ::read(s->fd, data, size_t(length));
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                s->failure = QStringLiteral("Could not read file \"%1\" (error %2)")
                                 .arg(QFile::decodeName(s->path))
                                 .arg(errno);
                zip_error_set(&s->error, ZIP_ER_READ, errno);
                return -1;
            }
            // Hash and size cover the bytes actually handed to libzip. They describe the archived
            // content even if the file changes meanwhile. At the end of the file n is 0 and both
            // stay as they are.
            s->md5.addData(QByteArrayView(static_cast<const char *>(data), n));
            s->entry.size += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            s->closeFile();
            // The digest is ready only once the source has been closed.
            s->entry.md5 = s->md5.result();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s->error);
            if (!st)
                return -1;
            zip_stat_init(st);
            // Only the time is reported. No size is promised, because the length is counted during
            // reading and may differ from an earlier look at the file.
            st->mtime = DosRangeTime(s->modified);
            st->valid |= ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, length);
        case ZIP_SOURCE_FREE:
            // The object belongs to the writer and must outlive libzip's use of it: entries()
            // still reads size and MD5 from it afterwards.
            return 0;
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    // May be called repeatedly: the descriptor is set to -1, so it is not closed a second time.
    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The descriptor is borrowed. It must stay open until write() is done, and the destructor leaves
// it open.
ZipFileWriter::ZipFileWriter(int fd) : m_fd(fd) {}

ZipFileWriter::~ZipFileWriter()
{
    // No archive still points to these sources: write() either closes its archive or discards it
    // before throwing.
    for (Source *s : std::as_const(m_sources)) {
        s->closeFile();
        zip_error_fini(&s->error);
        delete s;
    }
}

// Only notes the file. It is opened during write(), so it must still be there then, and a missing
// file is reported only at that point.
void ZipFileWriter::addFile(const QString &name, const QString &path, const QDateTime &modified,
                            ZipCompression compression)
{
    CheckNewEntryName(m_names, name);
    m_names.insert(name, int(m_sources.size()));
    auto *s = new Source;
    s->entry.name = name;
    s->path = QFile::encodeName(path);
    s->modified = modified;
    s->compression = compression;
    zip_error_init(&s->error);
    m_sources.append(s);
}

void ZipFileWriter::setComment(const QString &comment)
{
    m_comment = CheckedComment(comment);
}

// Only the pointer is kept: the flag must live until write() has ended, and must be set before
// write() starts, as that is when the sources receive it.
void ZipFileWriter::setCancel(const std::atomic<bool> *cancel)
{
    m_cancel = cancel;
}

// Registers the noted files with an archive whose target is the caller's descriptor, then closes
// it, which makes libzip pull each file through its callback and push the result through
// OutputCallback.
void ZipFileWriter::write()
{
    if (m_sources.isEmpty()) {
        const QByteArray empty = EmptyArchive(m_comment);
        if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0
            || ::write(m_fd, empty.constData(), size_t(empty.size())) != empty.size())
            throw EInOutError(QStringLiteral("The archive could not be written."));
        return;
    }
    // libzip holds a pointer to this local until the archive is closed or discarded, which happens
    // on each way out of the function once the archive is open.
    OutputFile out;
    out.fd = m_fd;
    zip_error_init(&out.error);
    // Ends the error on a normal return as well as when abandon throws.
    struct ErrorEnds {
        zip_error_t &error;
        ~ErrorEnds() { zip_error_fini(&error); }
    } outError{out.error};

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_function_create(OutputCallback, &out, &error);
    // If the target could not be made, opening is skipped and error already holds the reason, so
    // both failures share one branch.
    zip_t *za = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    if (!za) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (target)
            zip_source_free(target);
        throw EInOutError(QStringLiteral("The archive could not be built: %1.").arg(why));
    }
    zip_error_fini(&error);

    // Does not return. The message is composed before zip_discard because e points into the
    // archive.
    const auto abandon = [&](const QString &failure) {
        QString why = failure;
        if (why.isEmpty()) {
            zip_error_t *e = zip_get_error(za);
            why = zip_error_code_zip(e) == ZIP_ER_CANCELLED
                      ? QStringLiteral("The archive was not finished: its writing was stopped.")
                      : QStringLiteral("The archive could not be built: %1.").arg(QString::fromUtf8(zip_error_strerror(e)));
        }
        zip_discard(za);
        throw EInOutError(why);
    };

    for (Source *s : std::as_const(m_sources)) {
        // The flag is passed on here and not in addFile, so setCancel may come before or after the
        // files are added.
        s->cancel = m_cancel;
        zip_source_t *data = zip_source_function(za, &Source::Callback, s);
        if (!data)
            abandon(QString());
        const QByteArray name = s->entry.name.toUtf8();
        const zip_int64_t index = zip_file_add(za, name.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            abandon(QString());
        }
        const zip_int32_t method = s->compression == ZipCompression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(za, zip_uint64_t(index), method, 0) < 0
            || zip_file_set_mtime(za, zip_uint64_t(index), DosRangeTime(s->modified), 0) < 0
            || zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, kUnixFileAttributes) < 0)
            abandon(QString());
    }
    if (!m_comment.isEmpty() && zip_set_archive_comment(za, m_comment.constData(), zip_uint16_t(m_comment.size())) < 0)
        abandon(QString());
    if (zip_close(za) < 0) {
        QString failure;
        // A source's own message names the file at fault, so it is preferred to libzip's general
        // text. It is empty when the output failed or the writing was stopped, and abandon then
        // asks libzip.
        for (const Source *s : std::as_const(m_sources))
            if (!s->failure.isEmpty())
                failure = s->failure;
        abandon(failure);
    }
}

// In the order of adding. Sizes and MD5 values mean something only after write() has succeeded;
// before that only the names are set.
QList<ZipStreamedEntry> ZipFileWriter::entries() const
{
    QList<ZipStreamedEntry> out;
    out.reserve(m_sources.size());
    for (const Source *s : m_sources)
        out.append(s->entry);
    return out;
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
    // libzip reads directly from m_data without a copy, so these bytes must not change while the
    // archive is open.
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
    // Limits and name come first: fail() needs the name for its message, and the directory is
    // checked against the limits.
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
    // Offset 0 and length -1 stand for the whole file. It is read as needed, so m_data stays empty
    // for an archive opened this way.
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

// Takes over the source in each case: it goes to the archive on success and is freed here on
// failure.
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

// Collects names, sizes and times from the directory without unpacking anything, so an archive
// over the limits is refused before its content costs time or memory.
void ZipReader::readDirectory()
{
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    if (count < 0)
        fail(QStringLiteral("is damaged or incomplete."));
    // Tested before reserve, so that a huge count does not claim memory. Exactly maxEntries is
    // still accepted.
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
        // The fields used below without a further test; encryption and time are optional and
        // tested where they are read.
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
        // The sum stops at the largest value and does not wrap round to a small one that would
        // pass the limit. With total 5 below the maximum and a size of 10, maximum minus size is
        // less than total, so total becomes the maximum.
        total = (total > std::numeric_limits<quint64>::max() - st.size)
                    ? std::numeric_limits<quint64>::max()
                    : total + st.size;
        // Of several entries with one name the first is found by name. With a, b, a the name a
        // leads to 0, and entry 2 can be reached only by its index.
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
    // Discarding suits a reader, since there are no changes to write back.
    if (m_zip)
        zip_discard(m_zip);
}

// Moving m_data keeps its buffer at the same address, which m_zip still reads from. The other
// reader is left without an archive, so its destructor has nothing to discard and openAt on it
// throws.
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
        // The old archive must go before m_data is replaced, because it may still refer to those
        // bytes.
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

// Worded for the middle of a sentence; where it comes first, callers pass it through Capitalised,
// giving for example: The archive "book.zip" is not a file.
QString ZipReader::label() const
{
    return m_name.isEmpty() ? QStringLiteral("the archive")
                            : QStringLiteral("the archive %1").arg(Quoted(m_name));
}

void ZipReader::fail(const QString &reason) const
{
    throw EInOutError(Capitalised(label()) + QLatin1Char(' ') + reason);
}

// -1 when no entry has that name, a value that openAt refuses.
int ZipReader::indexOf(const QString &name) const
{
    return m_firstIndex.value(name, -1);
}

// Tests an entry by what the directory declares, then opens it. The stream reads through this
// reader's archive, so the reader must outlive it.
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
    // Stored data is a plain copy, so both sizes must agree. Compressed data of zero bytes cannot
    // yield content, while an empty entry may still have a few compressed bytes.
    if (entry.isStored() ? entry.size != entry.compressedSize
                         : (entry.size > 0 && entry.compressedSize == 0))
        entryFails(QStringLiteral("is damaged or incomplete."));
    // The division drops the remainder: with a maxRatio of 1000 and 1000 compressed bytes, 1000999
    // bytes still pass and 1001000 are refused. The max with 1 avoids dividing by zero for an
    // empty entry.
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
    // Left unfilled because the loop fills it completely: the stream throws when data ends before
    // the declared size.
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
    // Needed for the CRC check, which takes place only when the end is met. An empty entry skips
    // the loop and is checked by this read alone.
    stream.read(&spare, 1);
    return bytes;
}

// Takes over the opened file and closes it in the destructor.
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

// Returns the bytes read, which may be fewer than asked for, or 0 once the end has been verified.
// Callers must read on until 0: stopping at the declared size would leave the CRC unchecked.
qint64 ZipEntryStream::read(char *data, qint64 max)
{
    if (m_done || max <= 0)
        return 0;
    // The file is null after the stream has been moved from.
    if (!m_file)
        fail(QStringLiteral("could not be read."));
    // Never asks beyond the declared size: with 8 of 10 bytes read and room for 4, want is 2. At
    // 10 of 10 it is 0, which selects the final check.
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
    // The data ended before the declared size was reached.
    if (n == 0)
        fail(QStringLiteral("is damaged or incomplete."));
    m_got += n;
    return n;
}

std::optional<QByteArray> ZipReader::readNamed(const QString &name) const
{
    // A missing name is an ordinary answer, while an entry that exists but cannot be read throws.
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
        // Entries of 5, 20 and 10 bytes give 20 as the limit for one entry and 35 for the total.
        limits.maxEntrySize = std::max<qint64>(limits.maxEntrySize, e.data.size());
        limits.maxTotalSize += e.data.size();
    }
    // The ratio is left unlimited, since very repetitive content of our own may shrink far more
    // than the usual limit allows.
    limits.maxRatio = std::numeric_limits<qint64>::max();
    return limits;
}

// Compares by position, so the order of entries counts too. Names and sizes come first because
// they need no unpacking. Errors in reading are thrown and left to the callers.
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
        // A damaged archive throws inside the reader, which here simply means that it does not
        // match. The caller cannot tell damage from a difference.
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

// Works on hashes and a fixed buffer instead of whole contents, so large files need little memory.
// The expected list is of the kind ZipFileWriter::entries() gives after writing. A stop also
// returns false, so the caller must look at the flag to tell it from a mismatch.
bool ZipArchiveMatchesFile(const QString &path, const QList<ZipStreamedEntry> &expected,
                           const std::atomic<bool> *cancel)
{
    try {
        // Limits that fit what was meant to be written, as for the other check.
        ZipLimits limits;
        limits.maxEntries = expected.size();
        limits.maxEntrySize = 0;
        limits.maxTotalSize = 0;
        for (const ZipStreamedEntry &e : expected) {
            limits.maxEntrySize = std::max(limits.maxEntrySize, e.size);
            limits.maxTotalSize += e.size;
        }
        limits.maxRatio = std::numeric_limits<qint64>::max();
        const ZipReader reader = ZipReader::openFile(path, limits);
        if (reader.count() != expected.size())
            return false;
        for (int i = 0; i < reader.count(); ++i) {
            const ZipEntryInfo &info = reader.entries()[i];
            if (info.name != expected[i].name || info.size != expected[i].size)
                return false;
            ZipEntryStream stream = reader.openAt(i);
            QCryptographicHash md5(QCryptographicHash::Md5);
            qint64 size = 0;
            QByteArray buffer(1 << 16, Qt::Uninitialized);
            // The loop ends only when read returns 0, so the CRC has been checked as well by then;
            // damage leaves through the catch below.
            while (const qint64 n = stream.read(buffer.data(), buffer.size())) {
                if (cancel && cancel->load())
                    return false;
                md5.addData(QByteArrayView(buffer.constData(), n));
                size += n;
            }
            if (md5.result() != expected[i].md5 || size != expected[i].size)
                return false;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Judges the text of the name alone, without looking at the disk: refuses absolute paths, drive
// letters, backslashes, NUL characters and ".." as a component. Empty components and "." are let
// through.
bool IsSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    // An ASCII letter before a colon is a Windows drive, so "C:x" is refused even without a slash.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].unicode() < 128
        && name[0].isLetter())
        return false;
    qsizetype componentStart = 0;
    // Runs one step past the last character so that the final component is tested too. In "a/.."
    // the last component starts at 2 and ends at 4; its length is 2 and both characters are dots,
    // so the name is refused. "a/..b" has length 3 there and passes.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        const bool end = i == name.size();
        if (!end) {
            const QChar c = name[i];
            // Windows treats a backslash as a separator, so it could hide a ".." from the split at
            // "/".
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
