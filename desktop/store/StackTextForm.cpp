// The tree's one-line text form: "key.length=value" for a text and
// "key.length(nested)" for a level, entries joined by ",". The reader skips a
// value by its length, so values may hold any character; keys may not hold
// ".", "=" or "(". Lengths count characters; the older form counts UTF-8 bytes.
// The text comes from outside (a server's reply, the clipboard), so the reader
// takes only what the writers make and ends with an error at anything else.
#include "common/CodePoints.h"
#include "common/LeadingNumber.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/HtmlEntities.h"
#include "desktop/store/Stack.h"

#include <limits>

namespace kestovan {

namespace {

// The reader holds a length in a signed 32-bit integer.
constexpr qint64 MaxLength = std::numeric_limits<qint32>::max();

[[noreturn]] void broken(const QString& what, qsizetype position)
{
    throw Error(ErrorKind::UnsupportedFormat,
                QStringLiteral("not the text form: %1 at %2").arg(what).arg(position));
}

// A length as the writers put it: decimal digits only, without a leading
// zero, within 32 bits, and never 0 (an empty value is not written).
qint64 lengthField(const QString& field, qsizetype position)
{
    if (field.isEmpty() || field.size() > 10)
        broken(QStringLiteral("a missing or oversized length"), position);
    if (field[0] == QLatin1Char('0'))
        broken(QStringLiteral("a length with a leading zero"), position);
    qint64 length = 0;
    for (const QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            broken(QStringLiteral("a length that is no plain number"), position);
        length = length * 10 + (c.unicode() - '0');
    }
    if (length > MaxLength)
        broken(QStringLiteral("an oversized length"), position);
    return length;
}

constexpr QLatin1String LeftBrace("{");
constexpr QLatin1String RightBrace("}");
constexpr QLatin1String MaskedLeftBrace("&lcub;");
constexpr QLatin1String MaskedRightBrace("&rcub;");

} // namespace

// The text being read, as the units its lengths count: characters, or the
// bytes of its UTF-8 form for the older writers.
class StackTextUnits
{
public:
    StackTextUnits(const QString& text, bool countBytes, bool decodeValues)
        : m_bytes(countBytes), m_decode(decodeValues)
    {
        if (countBytes) {
            const QByteArray utf8 = text.toUtf8();
            m_units.reserve(utf8.size());
            for (const char c : utf8)
                m_units.append(static_cast<unsigned char>(c));
        } else {
            m_units = text.toUcs4();
        }
    }

    qsizetype size() const { return m_units.size(); }
    char32_t at(qsizetype position) const { return m_units[position]; }

    // The first "=" or "(" from `from` on, or -1. One scan for both, so that a
    // long text of plain values is not searched to its end for every entry.
    qsizetype nextMarker(qsizetype from, qsizetype end) const
    {
        for (qsizetype i = from; i < end; ++i) {
            if (m_units[i] == U'=' || m_units[i] == U'(')
                return i;
        }
        return -1;
    }

    QString mid(qsizetype position, qsizetype length) const
    {
        if (!m_bytes)
            return QString::fromUcs4(
                reinterpret_cast<const char32_t*>(m_units.constData()) + position, length);
        QByteArray bytes;
        bytes.reserve(length);
        for (qsizetype i = position; i < position + length; ++i)
            bytes.append(static_cast<char>(m_units[i]));
        return QString::fromUtf8(bytes);
    }

    QString value(qsizetype position, qsizetype length) const
    {
        const QString text = mid(position, length);
        return m_decode ? DecodeEntities(text) : text;
    }

private:
    QList<uint> m_units;
    bool m_bytes;
    bool m_decode;
};

// Everything is appended to one text: a level's form is written in place and
// its header put before it, so no level's text is built apart and copied. The
// callers reserve defUnits() first: a text grown by doubling would leave each
// smaller piece behind in the heap, twice the text of a wide module at last.
void Stack::writeDef(QString& out) const
{
    const size_t n = m_entries.size();
    for (size_t i = 0; i < n; ++i) {
        const Entry& e = m_entries[i];
        if (e.value.isStack()) {
            const qsizetype start = out.size();
            e.value.stack()->writeDef(out);
            if (out.size() == start)
                continue;
            const qsizetype length = codePointLength(QStringView(out).sliced(start));
            out.insert(start,
                       e.key + QLatin1Char('.') + QString::number(length) + QLatin1Char('('));
            out += QLatin1Char(')');
        } else {
            if (e.value.text().isEmpty())
                continue;
            out += e.key;
            out += QLatin1Char('.');
            out += QString::number(codePointLength(e.value.text()));
            out += QLatin1Char('=');
            out += e.value.text();
        }
        if (i + 1 < n)
            out += QLatin1Char(',');
    }
}

qsizetype Stack::defUnits() const
{
    const auto digits = [](qsizetype length) {
        qsizetype count = 1;
        for (; length >= 10; length /= 10)
            ++count;
        return count;
    };
    qsizetype units = 0;
    const size_t n = m_entries.size();
    for (size_t i = 0; i < n; ++i) {
        const Entry& e = m_entries[i];
        qsizetype value = 0;
        if (e.value.isStack()) {
            const qsizetype nested = e.value.stack()->defUnits();
            if (nested == 0)
                continue;
            value = digits(nested) + 1 + nested + 1;
        } else {
            const QString& text = e.value.text();
            if (text.isEmpty())
                continue;
            value = digits(text.size()) + 1 + text.size();
        }
        units += e.key.size() + 1 + value + (i + 1 < n ? 1 : 0);
    }
    return units;
}

QString Stack::GetDef() const
{
    return guarded("Stack.GetDef", [&] {
        QString out;
        out.reserve(defUnits());
        writeDef(out);
        return out;
    });
}

QString Stack::GetHDef() const
{
    return guarded("Stack.GetHDef", [&] {
        QString out;
        out.reserve(defUnits());
        writeDef(out);
        return out;
    });
}

QString Stack::GetUDef() const
{
    return guarded("Stack.GetUDef", [&] {
        QString out;
        out.reserve(defUnits());
        writeDef(out);
        return out;
    });
}

void Stack::parseRange(const StackTextUnits& units, qsizetype begin, qsizetype end, int depth)
{
    // The reader recurses once per level; a text from outside must not
    // exhaust the call stack.
    if (depth >= MaxDepth)
        throw Error(ErrorKind::StackOverflow, QStringLiteral("text form nested too deeply"));
    qsizetype position = begin;
    while (position < end) {
        const qsizetype marker = units.nextMarker(position, end);
        if (marker < 0)
            broken(QStringLiteral("text without an entry"), position);
        const bool nested = units.at(marker) == U'(';

        const QString header = units.mid(position, marker - position);
        const qsizetype dot = header.indexOf(QLatin1Char('.'));
        if (dot < 0)
            broken(QStringLiteral("an entry without a length"), position);
        const qint64 length = lengthField(header.mid(dot + 1), position);
        const qsizetype bodyStart = marker + 1;
        const qsizetype bodyEnd = bodyStart + length;
        if (bodyEnd > end || (nested && (bodyEnd >= end || units.at(bodyEnd) != U')')))
            broken(QStringLiteral("a value cut off"), position);

        const QString key = header.left(dot);
        if (nested) {
            auto child = std::make_shared<Stack>();
            child->parseRange(units, bodyStart, bodyEnd, depth + 1);
            append(key, StackValue{{}, std::move(child)});
        } else {
            append(key, StackValue{units.value(bodyStart, length), {}});
        }
        // Past the value (and the ")" of a level). What follows is the end or
        // the separator: a length that is wrong by one would otherwise shift
        // every key and value after it and still read.
        position = bodyEnd + (nested ? 1 : 0);
        if (position == end)
            break;
        if (units.at(position) != U',')
            broken(QStringLiteral("an entry without its separator"), position);
        ++position;
    }
}

bool Stack::Parse(const QString& text, ParseMode /*mode*/)
{
    return guarded("Stack.Parse", [&] {
        Clear();
        const StackTextUnits units(text, false, false);
        parseRange(units, 0, units.size(), 0);
        return true;
    });
}

bool Stack::ParseH(const QString& text)
{
    return guarded("Stack.ParseH", [&] { return Parse(text, ParseMode::Html); });
}

bool Stack::ParseU(const QString& text)
{
    return guarded("Stack.ParseU", [&] { return Parse(text, ParseMode::Unicode); });
}

bool Stack::ParseOld(const QString& text, ParseMode mode)
{
    return guarded("Stack.ParseOld", [&] {
        Clear();
        const StackTextUnits units(text, true, mode == ParseMode::Html);
        parseRange(units, 0, units.size(), 0);
        return true;
    });
}

QString Stack::Mask(const QString& text)
{
    return guarded("Stack.Mask", [&] {
        QString out = text;
        out.replace(LeftBrace, MaskedLeftBrace);
        out.replace(RightBrace, MaskedRightBrace);
        return out;
    });
}

QString Stack::DeMask(const QString& text)
{
    return guarded("Stack.DeMask", [&] {
        QString out = text;
        out.replace(MaskedLeftBrace, LeftBrace, Qt::CaseInsensitive);
        out.replace(MaskedRightBrace, RightBrace, Qt::CaseInsensitive);
        return out;
    });
}

} // namespace kestovan
