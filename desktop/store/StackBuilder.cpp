#include "desktop/store/StackBuilder.h"

#include "common/Errors.h"
#include "desktop/store/KeyedHash.h"

#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace kestovan {

namespace {

// Whole numbers keep all their digits, and other numbers take the shortest
// text that reads back as the same value (no exponent, so that saving sees a
// plain decimal again).
std::string numberText(double number)
{
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// A decimal's value as its significant digits and the power of ten of the
// last one; zero has no digits. None for a text that is no plain decimal.
struct Decimal
{
    bool negative = false;
    std::string digits;
    long long exponent = 0;
    bool operator==(const Decimal&) const = default;
};

// Far past the powers of ten of any double, and far from the end of a long
// long even with a file's worth of digits added.
constexpr long long MaxExponent = 1'000'000'000'000'000;

std::optional<Decimal> decimalOf(std::string_view text)
{
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        d.negative = text[i++] == '-';
    std::size_t fractionDigits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (!d.digits.empty() || c != '0')
                d.digits += c;
            if (point)
                ++fractionDigits;
        } else {
            break;
        }
    }
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            return std::nullopt;
        ++i;
        if (i < text.size() && text[i] == '+')
            ++i;
        const bool negative = i < text.size() && text[i] == '-';
        long long exponent = 0;
        const auto [end, ec] =
            std::from_chars(text.data() + i, text.data() + text.size(), exponent);
        if (end != text.data() + text.size() ||
            (ec != std::errc() && ec != std::errc::result_out_of_range))
            return std::nullopt;
        // An exponent of any length is a number: one past 64 bits, or near
        // their end, is held at a bound that no double comes near, and the
        // counts of digits added below stay far from overflowing.
        if (ec == std::errc::result_out_of_range)
            exponent = negative ? -MaxExponent : MaxExponent;
        d.exponent = std::clamp(exponent, -MaxExponent, MaxExponent);
    }
    d.exponent -= static_cast<long long>(fractionDigits);
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    if (d.digits.empty())
        return Decimal{};
    return d;
}

// True when the number in the file, as written there, is the value that
// saving the tree writes back (the JSON writer's form of the double): digits
// beyond a double's precision, or past the range of the integers, would come
// back as another number.
bool keptExactly(double number, std::string_view written)
{
    if (!std::isfinite(number))
        return false;
    const std::string saved = JSON::Node(number).dump();
    return decimalOf(saved) == decimalOf(written);
}

// Member names and short values repeat from item to item; the texts of the
// ones met first are shared, as texts are, instead of held once per item.
// The names that repeat are met in the first items, and a larger table
// would cost more than the later texts it could share would save.
constexpr std::size_t SharedTextLength = 16;
constexpr std::size_t SharedTexts = 256;

// Levels of at least this many entries may keep the room they were read in.
constexpr std::size_t WideLevel = 256;

const QString TrueText = QStringLiteral("1");
const QString FalseText = QStringLiteral("0");

[[noreturn]] void tooDeep()
{
    throw Error(ErrorKind::StackOverflow,
                QStringLiteral("a module deeper than %1 levels").arg(Stack::MaxDepth));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value of four hexadecimal digits, or -1.
int hex4(const char* at, const char* end)
{
    if (end - at < 4)
        return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = at[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads a JSON document from its bytes and hands its members to the builder
// as they come, so that no document is held beside the tree. It takes the
// JSON grammar, in UTF-8 with an optional byte order mark, and nothing else:
// a number too large for a double, a lone surrogate, a byte that is no UTF-8
// or a control character in a string is a damaged file. An array is kept
// whole as its compact text, which is its own bytes when they are already
// that text.
class DocumentReader
{
public:
    DocumentReader(StackBuilder& builder, const QByteArray& text)
        : m_builder(builder), m_at(text.constData()), m_end(text.constData() + text.size()),
          m_shared(2 * SharedTexts)
    {
    }

    // False for a text that is no JSON object.
    bool read()
    {
        if (m_at != m_end && static_cast<uchar>(*m_at) == 0xEF) {
            if (m_end - m_at < 3 || static_cast<uchar>(m_at[1]) != 0xBB ||
                static_cast<uchar>(m_at[2]) != 0xBF)
                return false;
            m_at += 3;
        }
        skipSpace();
        if (!next('{'))
            return false;
        m_builder.beginObject();
        if (!members())
            return false;
        skipSpace();
        return m_at == m_end;
    }

private:
    enum class Kind : uchar
    {
        String,
        Number,
        Array,
    };
    struct Value
    {
        QString text;
        bool exact = true;
    };
    struct Shared
    {
        const char* bytes = nullptr;
        std::size_t size = 0;
        Kind kind = Kind::String;
        Value value;
    };
    struct Number
    {
        const char* begin = nullptr;
        const char* end = nullptr;
        bool whole = true; // no fraction and no exponent
    };

    bool next(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    // Passes over the characters that `is` takes; true when there was any.
    template <typename Is> bool skipWhile(Is is)
    {
        const char* from = m_at;
        while (m_at != m_end && is(*m_at))
            ++m_at;
        return m_at != from;
    }
    bool skipSpace() { return skipWhile(isSpace); }
    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() ||
            std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // The members of an object whose "{" is read.
    bool members()
    {
        skipSpace();
        if (next('}')) {
            m_builder.endObject();
            return true;
        }
        for (;;) {
            skipSpace();
            if (!next('"'))
                return false;
            QString name;
            if (!string(name))
                return false;
            m_builder.name(std::move(name));
            skipSpace();
            if (!next(':'))
                return false;
            skipSpace();
            if (!memberValue())
                return false;
            skipSpace();
            if (next(','))
                continue;
            if (!next('}'))
                return false;
            m_builder.endObject();
            return true;
        }
    }

    bool memberValue()
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            ++m_at;
            m_builder.beginObject();
            return members();
        case '[':
            return array();
        case '"': {
            ++m_at;
            QString text;
            if (!string(text))
                return false;
            m_builder.text(std::move(text));
            return true;
        }
        case 't':
            if (!literal("true"))
                return false;
            m_builder.text(TrueText);
            return true;
        case 'f':
            if (!literal("false"))
                return false;
            m_builder.text(FalseText);
            return true;
        case 'n':
            if (!literal("null"))
                return false;
            m_builder.text(QString());
            return true;
        default: {
            Number number;
            if (!scanNumber(number))
                return false;
            std::optional<Value> value =
                shared(Kind::Number, number.begin, number.end, [&] { return numberValue(number); });
            if (!value)
                return false; // too large for a double
            m_builder.text(std::move(value->text), false, value->exact);
            return true;
        }
        }
    }

    // The text of a string whose opening quote is read; the closing one is
    // read with it.
    bool string(QString& out)
    {
        const char* begin = m_at;
        bool escaped = false;
        bool ascii = true;
        if (!skipString(escaped, ascii))
            return false;
        const char* end = m_at - 1;
        std::optional<Value> value = shared(Kind::String, begin, end, [&] {
            if (escaped)
                return std::optional<Value>(Value{unescaped(begin, end)});
            const auto size = static_cast<qsizetype>(end - begin);
            return std::optional<Value>(
                Value{ascii ? QString::fromLatin1(begin, size) : QString::fromUtf8(begin, size)});
        });
        out = std::move(value->text);
        return true;
    }

    // Passes over a string whose opening quote is read, up to and with the
    // closing one, checking each character.
    bool skipString(bool& escaped, bool& ascii)
    {
        for (;;) {
            // Eight plain characters at a time: most texts are runs of them.
            while (m_end - m_at >= 8 && !holdsSpecial(m_at))
                m_at += 8;
            if (m_at == m_end)
                return false;
            const auto c = static_cast<uchar>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                if (!skipEscape())
                    return false;
            } else if (c < 0x20) {
                return false;
            } else if (c >= 0x80) {
                ascii = false;
                if (!skipUtf8())
                    return false;
            } else {
                ++m_at;
            }
        }
    }

    // True when one of the eight bytes may be a quote, a backslash, a
    // control character or part of a character of more than one byte; it
    // may also be true for others, never false for those.
    static bool holdsSpecial(const char* at)
    {
        constexpr quint64 Ones = 0x0101010101010101u;
        constexpr quint64 Highs = 0x8080808080808080u;
        quint64 word = 0;
        std::memcpy(&word, at, sizeof word);
        const auto holdsZero = [](quint64 w) { return (w - Ones) & ~w & Highs; };
        return ((word & Highs) | ((word - 0x20 * Ones) & ~word & Highs) |
                holdsZero(word ^ (quint64('"') * Ones)) |
                holdsZero(word ^ (quint64('\\') * Ones))) != 0;
    }

    bool skipEscape()
    {
        if (m_end - m_at < 2)
            return false;
        switch (m_at[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            m_at += 2;
            return true;
        case 'u': {
            const int unit = hex4(m_at + 2, m_end);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return false;
            m_at += 6;
            if (unit < 0xD800 || unit > 0xDBFF)
                return true;
            // A high surrogate stands only before a low one.
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                return false;
            const int low = hex4(m_at + 2, m_end);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            m_at += 6;
            return true;
        }
        default:
            return false;
        }
    }

    // One character of more than one byte: no overlong form, no surrogate,
    // nothing past U+10FFFF.
    bool skipUtf8()
    {
        const auto lead = static_cast<uchar>(*m_at);
        int more = 0;
        uchar low = 0x80;
        uchar high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead == 0xE0) {
            more = 2;
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            more = 2;
        } else if (lead == 0xED) {
            more = 2;
            high = 0x9F;
        } else if (lead == 0xF0) {
            more = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            more = 3;
        } else if (lead == 0xF4) {
            more = 3;
            high = 0x8F;
        } else {
            return false;
        }
        if (m_end - m_at <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const auto c = static_cast<uchar>(m_at[i]);
            if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
                return false;
        }
        m_at += more + 1;
        return true;
    }

    // The text of a checked string that holds escapes.
    static QString unescaped(const char* begin, const char* end)
    {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(end - begin));
        for (const char* at = begin; at != end;) {
            if (*at != '\\') {
                bytes += *at++;
                continue;
            }
            const char c = at[1];
            at += 2;
            switch (c) {
            case 'b':
                bytes += '\b';
                break;
            case 'f':
                bytes += '\f';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'u': {
                auto code = static_cast<char32_t>(hex4(at, end));
                at += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    const auto low = static_cast<char32_t>(hex4(at + 2, end));
                    at += 6;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(bytes, code);
                break;
            }
            default: // '"', '\\' and '/'
                bytes += c;
                break;
            }
        }
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    bool scanNumber(Number& number)
    {
        number.begin = m_at;
        next('-');
        if (next('0')) {
        } else if (m_at != m_end && isDigit(*m_at)) {
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        } else {
            return false;
        }
        number.whole = true;
        if (next('.')) {
            number.whole = false;
            if (!skipDigits())
                return false;
        }
        if (next('e') || next('E')) {
            number.whole = false;
            if (!next('+'))
                next('-');
            if (!skipDigits())
                return false;
        }
        number.end = m_at;
        return true;
    }
    bool skipDigits() { return skipWhile(isDigit); }

    // A whole number within 64 bits, signed when it is negative: kept in
    // its own digits.
    static bool fitsWhole(const Number& number)
    {
        const bool negative = *number.begin == '-';
        quint64 value = 0;
        for (const char* at = number.begin + (negative ? 1 : 0); at != number.end; ++at) {
            const auto digit = static_cast<quint64>(*at - '0');
            if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        return !negative || value <= (quint64(1) << 63);
    }
    static bool isMinusZero(const Number& number)
    {
        return number.end - number.begin == 2 && number.begin[0] == '-' && number.begin[1] == '0';
    }
    // The number as the tree holds it; none when it is too large for a double.
    static std::optional<Value> numberValue(const Number& number)
    {
        if (number.whole && fitsWhole(number)) {
            if (isMinusZero(number))
                return Value{QStringLiteral("0")};
            return Value{QString::fromLatin1(number.begin,
                                             static_cast<qsizetype>(number.end - number.begin))};
        }
        const std::string_view written(number.begin,
                                       static_cast<std::size_t>(number.end - number.begin));
        const std::optional<double> value = doubleOf(written);
        if (!value)
            return std::nullopt;
        return Value{QString::fromStdString(numberText(*value)), keptExactly(*value, written)};
    }
    // The nearest double, zero for a number too small for one; none for one
    // too large.
    static std::optional<double> doubleOf(std::string_view written)
    {
        double value = 0;
        const auto [end, ec] =
            std::from_chars(written.data(), written.data() + written.size(), value);
        if (ec == std::errc())
            return value;
        const std::optional<Decimal> decimal = decimalOf(written);
        if (ec != std::errc::result_out_of_range || !decimal ||
            static_cast<long long>(decimal->digits.size()) + decimal->exponent > 0)
            return std::nullopt;
        return decimal->negative ? -0.0 : 0.0;
    }

    // What passing over an array has seen of it.
    struct Nested
    {
        // The bytes are the compact text that writing the array out would
        // give (no space, no object, no escape and numbers only in their
        // own digits).
        bool compact = true;
        // Writing the array out gives the same values as the file has.
        bool exact = true;
    };

    // An array at "[", kept as its compact text. It is not exact when
    // writing that text would give back another array than the file's: a
    // number that does not come back as written, a name given twice in one
    // of its objects.
    bool array()
    {
        const char* begin = m_at;
        Nested nested;
        if (!skipNested(nested, 0))
            return false;
        const char* end = m_at;
        std::optional<Value> value = shared(Kind::Array, begin, end, [&] {
            if (nested.compact)
                return std::optional<Value>(
                    Value{QString::fromUtf8(begin, static_cast<qsizetype>(end - begin))});
            // Spaces, escapes, objects or numbers in other forms: the
            // array as writing it would give it.
            return std::optional<Value>(
                Value{QString::fromStdString(JSON::Parse(begin, end).dump()), nested.exact});
        });
        m_builder.text(std::move(value->text), /*jsonArray=*/true, value->exact);
        return true;
    }

    // Passes over an array or object within an array, `depth` levels into
    // it.
    bool skipNested(Nested& nested, int depth)
    {
        if (m_builder.depth() + depth + 1 > Stack::MaxDepth)
            tooDeep();
        const bool object = *m_at == '{';
        const char close = object ? '}' : ']';
        if (object)
            nested.compact = false;
        ++m_at;
        if (skipSpace())
            nested.compact = false;
        if (next(close))
            return true;
        // The names met in this object: the JSON library keeps one member
        // of a name given twice. Hashed with the hash tables' own seed, as
        // the names come from the file.
        QSet<QString> names;
        for (;;) {
            if (object) {
                bool escaped = false;
                bool ascii = true;
                const char* name = m_at + 1;
                if (!next('"') || !skipString(escaped, ascii))
                    return false;
                if (nested.exact) {
                    const char* nameEnd = m_at - 1;
                    const QString text = escaped ? unescaped(name, nameEnd)
                                                 : QString::fromUtf8(name, nameEnd - name);
                    if (names.contains(text))
                        nested.exact = false;
                    else
                        names.insert(text);
                }
                skipSpace();
                if (!next(':'))
                    return false;
                skipSpace();
            }
            if (!skipElement(nested, depth))
                return false;
            if (skipSpace())
                nested.compact = false;
            if (next(',')) {
                if (skipSpace())
                    nested.compact = false;
                continue;
            }
            return next(close);
        }
    }
    bool skipElement(Nested& nested, int depth)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '[':
        case '{':
            return skipNested(nested, depth + 1);
        case '"': {
            ++m_at;
            bool escaped = false;
            bool ascii = true;
            if (!skipString(escaped, ascii))
                return false;
            nested.compact = nested.compact && !escaped;
            return true;
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default: {
            Number number;
            if (!scanNumber(number))
                return false;
            if (number.whole && fitsWhole(number)) {
                nested.compact = nested.compact && !isMinusZero(number);
                return true;
            }
            nested.compact = false;
            const std::string_view written(number.begin,
                                           static_cast<std::size_t>(number.end - number.begin));
            const std::optional<double> value = doubleOf(written);
            if (!value)
                return false;
            nested.exact = nested.exact && keptExactly(*value, written);
            return true;
        }
        }
    }

    // Keyed, as the bytes come from the file: chosen bytes could otherwise
    // crowd one run of the table and lengthen every later value's probes.
    static std::size_t bytesHash(Kind kind, const char* begin, std::size_t size)
    {
        return keyedHash(begin, size) ^ static_cast<std::size_t>(kind);
    }
    // The slot of the bytes in the table of shared texts, or the empty slot
    // where they would go.
    Shared& slotOf(Kind kind, const char* begin, std::size_t size)
    {
        const std::size_t mask = m_shared.size() - 1;
        for (std::size_t i = bytesHash(kind, begin, size) & mask;; i = (i + 1) & mask) {
            Shared& slot = m_shared[i];
            if (!slot.bytes || (slot.kind == kind && slot.size == size &&
                                std::memcmp(slot.bytes, begin, size) == 0))
                return slot;
        }
    }
    // The value of the bytes: the one made for the same bytes before, or a
    // new one, kept for the bytes that follow while the table has room.
    // None when the bytes make none.
    template <typename Make>
    std::optional<Value> shared(Kind kind, const char* begin, const char* end, Make make)
    {
        const auto size = static_cast<std::size_t>(end - begin);
        if (size > SharedTextLength)
            return make();
        Shared& slot = slotOf(kind, begin, size);
        if (slot.bytes)
            return slot.value;
        std::optional<Value> made = make();
        if (made && m_sharedCount < SharedTexts) {
            slot = {begin, size, kind, *made};
            ++m_sharedCount;
        }
        return made;
    }

    StackBuilder& m_builder;
    const char* m_at;
    const char* m_end;
    std::vector<Shared> m_shared;
    std::size_t m_sharedCount = 0;
};

void walk(StackBuilder& builder, const JSON::Node& object)
{
    for (const auto& [key, member] : object.items()) {
        builder.name(QString::fromStdString(key));
        switch (member.type()) {
        case JSON::Node::value_t::object:
            builder.beginObject();
            walk(builder, member);
            builder.endObject();
            break;
        case JSON::Node::value_t::array:
            builder.text(QString::fromStdString(member.dump()), /*jsonArray=*/true);
            break;
        case JSON::Node::value_t::boolean:
            builder.text(member.get<bool>() ? TrueText : FalseText);
            break;
        case JSON::Node::value_t::number_integer:
            builder.text(QString::number(member.get<qint64>()));
            break;
        case JSON::Node::value_t::number_unsigned:
            builder.text(QString::number(member.get<quint64>()));
            break;
        case JSON::Node::value_t::number_float:
            builder.text(QString::fromStdString(numberText(member.get<double>())));
            break;
        case JSON::Node::value_t::string:
            builder.text(QString::fromStdString(member.get<std::string>()));
            break;
        case JSON::Node::value_t::null:
            builder.text(QString());
            break;
        default:
            break;
        }
    }
}

} // namespace

StackBuilder::Result StackBuilder::fromText(const QByteArray& text)
{
    StackBuilder builder;
    DocumentReader reader(builder, text);
    if (!reader.read() || !builder.m_root)
        throw Error(ErrorKind::UnsupportedFormat, QStringLiteral("a module is a JSON object"));
    return builder.take();
}

StackBuilder::Result StackBuilder::fromNode(const JSON::Node& node)
{
    if (!node.is_object())
        throw Error(ErrorKind::TypeMismatch, QStringLiteral("a module is a JSON object"));
    StackBuilder builder;
    builder.beginObject();
    walk(builder, node);
    builder.endObject();
    return builder.take();
}

int StackBuilder::depth() const
{
    return m_levels.empty() ? 0 : m_levels.back().depth;
}

QString StackBuilder::pathOf(const QString& name) const
{
    QString path;
    for (size_t i = 1; i < m_levels.size(); ++i)
        path = path.isEmpty() ? m_levels[i].name : path + u'.' + m_levels[i].name;
    return path.isEmpty() ? name : path + u'.' + name;
}

int StackBuilder::place(int valueLevels, bool exact)
{
    const Level& level = m_levels.back();
    // Most names are a single segment: looked up once, without splitting.
    if (!m_name.contains(u'.')) {
        if (level.depth + valueLevels > Stack::MaxDepth)
            tooDeep();
        m_position = m_name.isEmpty() ? 0 : level.stack->VNum(m_name);
        if (!exact || m_name.isEmpty() || m_position != 0)
            m_unkept.append(pathOf(m_name));
        return 0;
    }
    const auto added = static_cast<int>(m_name.count(u'.'));
    if (level.depth + added + valueLevels > Stack::MaxDepth)
        tooDeep();
    // The tree takes the name as a path and saving writes it as nested
    // objects, never as the one member the file has.
    m_unkept.append(pathOf(m_name));
    return added;
}

void StackBuilder::name(QString member)
{
    m_name = std::move(member);
}

void StackBuilder::text(QString value, bool jsonArray, bool exact)
{
    const int added = place(0, exact);
    Stack& stack = *m_levels.back().stack;
    if (added == 0 && !m_name.isEmpty()) {
        // The name is taken: the next member brings its own.
        stack.put(std::move(m_name), StackValue{std::move(value), {}, jsonArray}, m_position);
        return;
    }
    if (jsonArray)
        stack.SetJsonArray(m_name, value);
    else
        stack.Set(m_name, value);
}

void StackBuilder::beginObject()
{
    auto nested = std::make_shared<Stack>();
    if (m_room.size() <= m_levels.size())
        m_room.resize(m_levels.size() + 1);
    nested->m_entries.swap(m_room[m_levels.size()]);
    if (m_levels.empty()) {
        m_root = nested;
        m_levels.push_back({std::move(nested), QString(), 1});
        return;
    }
    const int added = place(1);
    const Level& parent = m_levels.back();
    if (added == 0 && !m_name.isEmpty())
        parent.stack->put(m_name, StackValue{{}, nested}, m_position);
    else
        parent.stack->AddStack(m_name, 0, nested);
    const int depth = parent.depth + added + 1;
    m_levels.push_back({std::move(nested), m_name, depth});
}

void StackBuilder::endObject()
{
    std::vector<Stack::Entry>& entries = m_levels.back().stack->m_entries;
    // A wide level keeps the room it grew in when little of it is spare: a
    // copy of its size would hold its entries twice, at the end of the read,
    // when the rest of the tree is there too. The next level at its depth
    // grows a room of its own.
    if (entries.size() >= WideLevel &&
        entries.capacity() - entries.size() <= entries.capacity() / 8) {
        m_levels.pop_back();
        return;
    }
    // Any other level read is whole: it keeps its entries in a piece of
    // their size, and the room goes to the next level at its depth.
    std::vector<Stack::Entry> exact;
    exact.reserve(entries.size());
    std::move(entries.begin(), entries.end(), std::back_inserter(exact));
    entries.clear();
    entries.swap(exact);
    m_room[m_levels.size() - 1].swap(exact);
    m_levels.pop_back();
}

StackBuilder::Result StackBuilder::take()
{
    return {std::move(m_root), std::move(m_unkept)};
}

} // namespace kestovan
