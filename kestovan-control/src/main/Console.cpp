#include "main/Console.h"

#include "common/LogFile.h"
#include "platform/Clock.h"

#include <QStringDecoder>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestovan::control::console {

namespace {

// The application appends both streams to one log file, which nobody else
// cuts while we run. Past its growth limit it is cut back to its last lines in
// place, not replaced: our descriptors stay on the file, and being opened for
// appending they write at its new end.
constexpr qint64 OutputKeepBytes = qint64{5} * 1024 * 1024;

void keepBounded(std::FILE* stream)
{
    const int fd = ::fileno(stream);
    struct stat info
    {
    };
    // A file not opened for appending would be written on at the old offset,
    // past the new end, and grow back to its size with a hole.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= LogFile::GrowthLimit * OutputKeepBytes ||
        (::fcntl(fd, F_GETFL) & O_APPEND) == 0)
        return;
    const int file =
        ::open(("/proc/self/fd/" + QByteArray::number(fd)).constData(), O_RDWR | O_CLOEXEC);
    if (file < 0)
        return;
    QByteArray tail(OutputKeepBytes, Qt::Uninitialized);
    const ssize_t got = ::pread(file, tail.data(), static_cast<size_t>(tail.size()),
                                info.st_size - OutputKeepBytes);
    if (got > 0) {
        tail.truncate(got);
        // The file starts with a whole line.
        tail.remove(0, tail.indexOf('\n') + 1);
        if (::pwrite(file, tail.constData(), static_cast<size_t>(tail.size()), 0) == tail.size())
            static_cast<void>(::ftruncate(file, tail.size()));
    }
    ::close(file);
}

void write(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
    keepBounded(stream);
}

void appendEscaped(QByteArray& out, unsigned char byte)
{
    switch (byte) {
    case '\a':
        out += "\\a";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\v':
        out += "\\v";
        return;
    default:
        out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
}

// The length of the valid UTF-8 sequence at `at` that encodes one printable
// character; 0 when there is none.
qsizetype printableSequence(const QByteArray& text, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString character = decoder(text.mid(at, length));
    if (decoder.hasError() || character.isEmpty())
        return 0;
    const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                                : character[0].unicode();
    // Line and paragraph separators and odd blanks would hide in a log line.
    const QChar::Category category = QChar::category(code);
    const bool blank = category == QChar::Separator_Line ||
                       category == QChar::Separator_Paragraph || category == QChar::Separator_Space;
    return QChar::isPrint(code) && !blank && code != 0xFFFD ? length : 0;
}

} // namespace

void out(const QByteArray& line)
{
    write(stdout, line + '\n');
}

void outRaw(const QByteArray& bytes)
{
    write(stdout, bytes);
}

void err(const QByteArray& line)
{
    write(stderr, line + '\n');
}

void errRaw(const QByteArray& bytes)
{
    write(stderr, bytes);
}

QString fatalLine(const QDateTime& time, const QString& message)
{
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QLatin1Char(' ') + message;
}

void fatal(const QString& message)
{
    err(fatalLine(platform::clock().now(), message));
}

QByteArray quoted(const QByteArray& text)
{
    QByteArray out = "\"";
    for (qsizetype i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++i;
        } else if (const qsizetype length = byte >= 0x80 ? printableSequence(text, i) : 0) {
            out += text.mid(i, length);
            i += length;
        } else {
            appendEscaped(out, byte);
            ++i;
        }
    }
    return out + '"';
}

} // namespace kestovan::control::console
