#include "desktop/store/StackBuilder.h"

#include "common/Errors.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <nlohmann/detail/input/json_sax.hpp>
#include <optional>
#include <unordered_map>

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
        const auto [end, ec] =
            std::from_chars(text.data() + i, text.data() + text.size(), d.exponent);
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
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
// The names that repeat are met in the first items. The table's entries
// (some 80 bytes each) lie between the tree's pieces, where their memory
// stays with the program after the read: a larger table costs more than
// the later texts it could share would save.
constexpr std::size_t SharedTextLength = 16;
constexpr std::size_t SharedTexts = 256;

const QString TrueText = QStringLiteral("1");
const QString FalseText = QStringLiteral("0");

[[noreturn]] void tooDeep()
{
    throw Error(ErrorKind::StackOverflow,
                QStringLiteral("a module deeper than %1 levels").arg(Stack::MaxDepth));
}

// Hands the parser's events to the builder as they come, so that no document
// is held beside the tree. An array is kept whole as its compact text: it is
// gathered into a node of its own and written out when it closes.
class DocumentEvents
{
public:
    using Node = JSON::Node;

    explicit DocumentEvents(StackBuilder& builder) : m_builder(builder)
    {
        m_texts.reserve(SharedTexts);
    }

    bool null() { return m_array ? m_array->null() : value(QString()); }
    bool boolean(bool b) { return m_array ? m_array->boolean(b) : value(b ? TrueText : FalseText); }
    bool number_integer(Node::number_integer_t n)
    {
        return m_array ? m_array->number_integer(n) : value(QString::number(n));
    }
    bool number_unsigned(Node::number_unsigned_t n)
    {
        return m_array ? m_array->number_unsigned(n) : value(QString::number(n));
    }
    bool number_float(Node::number_float_t n, const Node::string_t& text)
    {
        return m_array ? m_array->number_float(n, text)
                       : value(shared(numberText(n)), keptExactly(n, text));
    }
    bool string(Node::string_t& s) { return m_array ? m_array->string(s) : value(shared(s)); }
    bool binary(Node::binary_t& /*b*/) { return false; }
    bool start_object(std::size_t size)
    {
        if (m_array)
            return deeper() && m_array->start_object(size);
        m_rooted = true;
        m_builder.beginObject();
        return true;
    }
    bool key(Node::string_t& name)
    {
        if (m_array)
            return m_array->key(name);
        m_builder.name(shared(name));
        return true;
    }
    bool end_object()
    {
        if (m_array)
            return shallower() && m_array->end_object();
        m_builder.endObject();
        return true;
    }
    bool start_array(std::size_t size)
    {
        if (!m_rooted)
            return false; // the root is no object
        if (!m_array) {
            m_arrayNode = Node();
            m_array.emplace(m_arrayNode, false);
        }
        return deeper() && m_array->start_array(size);
    }
    bool end_array()
    {
        if (!m_array->end_array())
            return false;
        if (--m_arrayDepth > 0)
            return true;
        m_array.reset();
        m_builder.text(shared(m_arrayNode.dump()), /*jsonArray=*/true);
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/)
    {
        return false;
    }

private:
    QString shared(const std::string& text)
    {
        if (text.size() > SharedTextLength)
            return QString::fromStdString(text);
        if (const auto found = m_texts.find(text); found != m_texts.end())
            return found->second;
        QString made = QString::fromStdString(text);
        if (m_texts.size() < SharedTexts)
            m_texts.emplace(text, made);
        return made;
    }
    bool value(const QString& text, bool exact = true)
    {
        if (!m_rooted)
            return false; // the root is no object
        m_builder.text(text, false, exact);
        return true;
    }
    bool deeper()
    {
        if (m_builder.depth() + ++m_arrayDepth > Stack::MaxDepth)
            tooDeep();
        return true;
    }
    bool shallower()
    {
        --m_arrayDepth;
        return true;
    }

    StackBuilder& m_builder;
    std::unordered_map<std::string, QString> m_texts;
    bool m_rooted = false;
    Node m_arrayNode;
    std::optional<nlohmann::detail::json_sax_dom_parser<Node>> m_array;
    int m_arrayDepth = 0;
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
    DocumentEvents events(builder);
    if (!JSON::Node::sax_parse(text.begin(), text.end(), &events) || !builder.m_root)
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

int StackBuilder::place(int valueLevels, bool exact)
{
    const Level& level = m_levels.back();
    // Most names are a single segment: looked up once, without splitting.
    if (!m_name.contains(u'.')) {
        if (level.depth + valueLevels > Stack::MaxDepth)
            tooDeep();
        m_position = m_name.isEmpty() ? 0 : level.stack->VNum(m_name);
        if (!exact || m_name.isEmpty() || m_position != 0)
            m_unkept.append(level.path.isEmpty() ? m_name : level.path + u'.' + m_name);
        return 0;
    }
    const QStringList segments = m_name.split(QLatin1Char('.'));
    const auto added = static_cast<int>(segments.size()) - 1;
    if (level.depth + added + valueLevels > Stack::MaxDepth)
        tooDeep();
    // The walk the tree's writing will take: a text on the way is replaced
    // by a level, an entry at its end by the new value, and an empty
    // segment stops the writing.
    bool kept = exact && !segments.contains(QString());
    const Stack* stack = level.stack.get();
    for (qsizetype i = 0; kept && i < segments.size(); ++i) {
        const qsizetype position = stack->VNum(segments[i]);
        if (position == 0)
            break;
        const StackValue value = stack->Value(position);
        kept = i + 1 < segments.size() && value.isStack();
        stack = value.stack.get();
    }
    if (!kept)
        m_unkept.append(level.path.isEmpty() ? m_name : level.path + u'.' + m_name);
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
        stack.put(m_name, StackValue{std::move(value), {}, jsonArray}, m_position);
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
    QString path = parent.path.isEmpty() ? m_name : parent.path + u'.' + m_name;
    const int depth = parent.depth + added + 1;
    m_levels.push_back({std::move(nested), std::move(path), depth});
}

void StackBuilder::endObject()
{
    // A level read is whole: it keeps its entries in a piece of their size,
    // and the room goes to the next level at its depth.
    std::vector<Stack::Entry>& entries = m_levels.back().stack->m_entries;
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
