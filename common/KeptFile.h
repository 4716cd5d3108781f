// The one way a file we keep is written. A replacement is written whole to a
// temporary file beside the old one, every write checked, synced to the disk
// and only then renamed over the old file, so that a full disk or a failing
// write leaves the old file as it was and the caller learns why. A new file
// that must not replace one is made in place and removed when it fails; an
// append that cannot be written whole is cut back to the old length. A link
// is followed to the file it names; a pipe or a device is refused, by the
// readers as well as by the writers.
//
// Buffered writes are not used on purpose: a buffered device reports a write
// as done while its bytes still wait in memory, and the failure of the later
// flush is lost on the way to the rename.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <optional>

namespace kestovan {

class KeptFile
{
public:
    explicit KeptFile(const QString& path);
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // Starts the temporary file; false with the reason in error().
    bool open();
    // Writes all of `size` bytes; after the first failure every write fails
    // and nothing reaches the old file.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Syncs the temporary file and renames it over the old one. False when any
    // step or an earlier write failed; the old file then stands unchanged.
    bool commit();
    // Why the last step failed, or empty.
    const QString& error() const { return m_error; }

private:
    bool fail(const QString& reason);

    QSaveFile m_file;
    QString m_error;
};

// Replaces the file at `path` with `content`; false with the reason in *error.
bool replaceFile(const QString& path, const QByteArray& content, QString* error);

// Makes the file at `path` with `content`, synced; never replaces one that
// exists. A failure removes what was made of it and leaves errno as the
// failing call set it, for callers that report the system's code.
bool createFile(const QString& path, const QByteArray& content, QString* error);

// Appends `content` to the file at `path`, made when missing. A failure cuts
// the file back to what it held before, so that no half line stays behind.
// Appends of several processes to one file wait for each other and for
// keepLastBytes.
bool appendToFile(const QString& path, const QByteArray& content, QString* error);

// Replaces the file at `path` by its last `keepBytes` bytes, the cut falling
// on that byte count, while no append of ours can reach it. False when there
// was nothing to cut (an empty reason) or the cut failed; the file then stays
// as it was.
bool keepLastBytes(const QString& path, qint64 keepBytes, QString* error);

// Gives a finished file at `from` the name `to` in one step, replacing a file
// of that name: at every moment the name holds the old file or the new one
// whole. The new file is synced first and the folder afterwards. False, with
// the reason in *error, when the rename failed; both files then stay.
bool renameOver(const QString& from, const QString& to, QString* error);

// The most that readKeptFile takes into memory unless told otherwise.
inline constexpr qint64 MaxReadBytes = 256 * 1024 * 1024;

// Why readKeptFile gave no bytes.
enum class ReadFault
{
    Missing,    // there is nothing of that name
    Unopenable, // it is there, but may not be opened (or failed to be read)
    NotRegular, // a pipe, a device, a socket or a folder
    TooLarge,   // more than the limit
};

// The bytes of the regular file at `path`, of at most `limit` bytes; none for
// anything else, with the reason in *fault when it is given. It never waits:
// a pipe in place of the file would block the open and the read for good, and
// a device (or a link to one) would be read until memory ran out.
std::optional<QByteArray> readKeptFile(const QString& path, ReadFault* fault = nullptr,
                                       qint64 limit = MaxReadBytes);

// The reason in a few words, for a log line or a message.
QString readFaultText(ReadFault fault, qint64 limit = MaxReadBytes);

} // namespace kestovan
