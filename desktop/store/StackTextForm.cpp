// The tree's one-line text form: "key.length=value" for a text and
// "key.length(nested)" for a level, entries joined by ",". The reader skips a
// value by its length, so values may hold any character; keys may not hold
// ".", "=" or "(". Lengths count characters; the older form counts UTF-8 bytes.
#include "common/CodePoints.h"
#include "common/LeadingNumber.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/HtmlEntities.h"
#include "desktop/store/Stack.h"

#include <algorithm>
#include <limits>

namespace kestovan {

namespace {

// A text form nested deeper than this is refused: the reader recurses once per
// level, and a text from outside must not exhaust the call stack.
constexpr int MaxTextFormDepth = 512;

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

QString Stack::writeDef() const
{
    QString out;
    const size_t n = m_entries.size();
    for (size_t i = 0; i < n; ++i) {
        const Entry& e = m_entries[i];
        if (e.value.isStack()) {
            const QString nested = e.value.stack->writeDef();
            if (nested.isEmpty())
                continue;
            out += e.key + QLatin1Char('.') + QString::number(codePointLength(nested)) +
                   QLatin1Char('(') + nested + QLatin1Char(')');
        } else {
            if (e.value.text.isEmpty())
                continue;
            out += e.key + QLatin1Char('.') + QString::number(codePointLength(e.value.text)) +
                   QLatin1Char('=') + e.value.text;
        }
        if (i + 1 < n)
            out += QLatin1Char(',');
    }
    return out;
}

QString Stack::GetDef() const
{
    return guarded("Stack.GetDef", [&] { return writeDef(); });
}

QString Stack::GetHDef() const
{
    return guarded("Stack.GetHDef", [&] { return writeDef(); });
}

QString Stack::GetUDef() const
{
    return guarded("Stack.GetUDef", [&] { return writeDef(); });
}

void Stack::parseRange(const StackTextUnits& units, qsizetype begin, qsizetype end, int depth)
{
    if (depth > MaxTextFormDepth)
        throw Error(ErrorKind::StackOverflow, QStringLiteral("text form nested too deeply"));
    qsizetype position = begin;
    while (position < end) {
        const qsizetype marker = units.nextMarker(position, end);
        if (marker < 0)
            return;
        const bool nested = units.at(marker) == U'(';

        const QString header = units.mid(position, marker - position);
        const QStringList fields = header.split(QLatin1Char('.'));
        // A negative or oversized length must still move the reader forward.
        const qint64 length = std::clamp<qint64>(fields.size() > 1 ? leadingInteger(fields[1]) : 0,
                                                 0, std::numeric_limits<qint32>::max());
        const qsizetype bodyStart = marker + 1;
        const qsizetype bodyLength = std::min<qsizetype>(length, end - bodyStart);

        if (nested) {
            auto child = std::make_shared<Stack>();
            child->parseRange(units, bodyStart, bodyStart + bodyLength, depth + 1);
            m_entries.push_back({fields[0], StackValue{{}, std::move(child)}});
        } else {
            m_entries.push_back({fields[0], StackValue{units.value(bodyStart, bodyLength), {}}});
        }
        // Past the value (and the ")" of a level) and one separator character.
        position = marker + length + (nested ? 3 : 2);
    }
}

void Stack::Parse(const QString& text, ParseMode /*mode*/)
{
    guarded("Stack.Parse", [&] {
        Clear();
        const StackTextUnits units(text, false, false);
        parseRange(units, 0, units.size(), 0);
    });
}

void Stack::ParseH(const QString& text)
{
    guarded("Stack.ParseH", [&] { Parse(text, ParseMode::Html); });
}

void Stack::ParseU(const QString& text)
{
    guarded("Stack.ParseU", [&] { Parse(text, ParseMode::Unicode); });
}

void Stack::ParseOld(const QString& text, ParseMode mode)
{
    guarded("Stack.ParseOld", [&] {
        Clear();
        const StackTextUnits units(text, true, mode == ParseMode::Html);
        parseRange(units, 0, units.size(), 0);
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
