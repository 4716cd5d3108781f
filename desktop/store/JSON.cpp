#include "desktop/store/JSON.h"

#include "common/KeptFile.h"
#include "desktop/core/HandleModule.h"
#include "desktop/store/KeyedHash.h"
#include "desktop/store/Stack.h"
#include "desktop/store/StackJsonWriter.h"

#include <QFile>
#include <QRegularExpression>
#include <charconv>
#include <unordered_map>
#include <variant>

namespace kestovan::JSON {

namespace {

// Documents nested deeper than a tree may be are refused when loaded: later
// steps walk them recursively, and a file from elsewhere must not exhaust the
// call stack.
constexpr int MaxDocumentDepth = Stack::MaxDepth;
constexpr int FormattedIndent = 4;
// The document text goes to the file in pieces of this size.
constexpr qsizetype WriteChunk = 64 * 1024;

// Passes the writer's text on to the file a piece at a time, so that a large
// document is never held as text beside itself.
class FileSink : public nlohmann::detail::output_adapter_protocol<char>
{
public:
    explicit FileSink(KeptFile& file) : m_file(file) { m_buffer.reserve(WriteChunk); }

    void write_character(char c) override
    {
        m_buffer.push_back(c);
        if (m_buffer.size() >= WriteChunk)
            flush();
    }
    void write_characters(const char* s, std::size_t length) override
    {
        m_buffer.append(s, static_cast<qsizetype>(length));
        if (m_buffer.size() >= WriteChunk)
            flush();
    }
    // False once any piece failed to reach the file whole.
    bool flush()
    {
        if (m_ok && !m_buffer.isEmpty())
            m_ok = m_file.write(m_buffer);
        m_buffer.clear();
        return m_ok;
    }

private:
    KeptFile& m_file;
    QByteArray m_buffer;
    bool m_ok = true;
};

QStringList splitPath(const QString& path)
{
    return path.split(QLatin1Char('.'));
}

// The one walk behind every Set operation. `place` decides what happens at
// the last segment with the member found there (or a new one, null).
template <typename Place>
void setAt(Node& node, const QStringList& segments, int depth, Place&& place)
{
    if (depth < 0 || depth >= segments.size())
        return;
    if (node.is_null())
        node = Node::object();
    if (!node.is_object())
        return;
    const std::string name = segments[depth].toStdString();
    const bool last = depth + 1 == segments.size();
    auto found = node.find(name);
    if (found == node.end()) {
        if (last) {
            Node fresh;
            place(fresh);
            node.emplace(name, std::move(fresh));
            return;
        }
        Node& child = *node.emplace(name, Node::object()).first;
        setAt(child, segments, depth + 1, place);
        return;
    }
    if (last) {
        place(*found);
        return;
    }
    if (found->is_object())
        setAt(*found, segments, depth + 1, place);
}

template <typename Value> void setValue(Node& node, const QString& path, Value value, int depth)
{
    // An empty path names no member.
    if (path.isEmpty())
        return;
    setAt(node, splitPath(path), depth, [&](Node& member) { member = value; });
}

// The shortest decimal, without exponent, that reads back as the double.
std::string fixedShortest(double value)
{
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

using Typed = std::variant<std::monostate, bool, qint64, quint64, double>;

// The number or Boolean a text stands for, when saving it as one keeps it
// exactly: a leading zero ("007"), a plus sign, an exponent, or more digits
// than a double holds would all come back as another text, so such texts
// stay strings.
Typed typedValue(const QString& text)
{
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    static const QRegularExpression plainDecimal(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    if (!plainDecimal.match(text).hasMatch())
        return {};
    const std::string digits = text.toStdString();
    const auto point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    const char* begin = whole.data();
    const char* end = whole.data() + whole.size();
    if (fraction.empty()) {
        qint64 signedValue = 0;
        if (std::from_chars(begin, end, signedValue).ec == std::errc())
            return signedValue;
        quint64 unsignedValue = 0;
        if (std::from_chars(begin, end, unsignedValue).ec == std::errc())
            return unsignedValue;
    }
    double value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
        return {};
    const std::string canonical = fraction.empty() ? whole : whole + '.' + fraction;
    if (fixedShortest(value) != canonical)
        return {};
    return value;
}

struct KeyedStringHash
{
    std::size_t operator()(const std::string& text) const
    {
        return keyedHash(text.data(), text.size());
    }
};

// Builds the document from the parser's events. Each open object has a
// table of its names, and a new member is appended without the object's own
// lookup; a name met again is found in the table and its value replaced in
// place, as the library's own reading does.
class IndexedReader
{
public:
    explicit IndexedReader(bool allowExceptions) : m_allowExceptions(allowExceptions) {}

    Node take() { return std::move(m_root); }

    bool null() { return place(Node(nullptr)); }
    bool boolean(bool value) { return place(Node(value)); }
    bool number_integer(Node::number_integer_t value) { return place(Node(value)); }
    bool number_unsigned(Node::number_unsigned_t value) { return place(Node(value)); }
    bool number_float(Node::number_float_t value, const Node::string_t&)
    {
        return place(Node(value));
    }
    bool string(Node::string_t& value) { return place(Node(std::move(value))); }
    bool binary(Node::binary_t& value) { return place(Node(std::move(value))); }

    bool start_object(std::size_t)
    {
        m_open.push_back({&slot(Node::object()), {}});
        return true;
    }
    bool key(Node::string_t& name)
    {
        Open& object = m_open.back();
        auto& members = object.node->get_ref<Node::object_t&>();
        const auto [at, added] = object.names.try_emplace(name, members.size());
        if (added)
            members.emplace_back(std::move(name), nullptr);
        m_member = &(members.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
        return true;
    }
    bool end_object()
    {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        m_open.push_back({&slot(Node::array()), {}});
        return true;
    }
    bool end_array()
    {
        m_open.pop_back();
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& fault)
    {
        if (m_allowExceptions)
            throw fault;
        return false;
    }

private:
    struct Open
    {
        Node* node;
        std::unordered_map<std::string, std::size_t, KeyedStringHash> names; // objects only
    };

    // Where the next value goes: the root, the end of the open array, or
    // the member whose name was just read.
    Node& slot(Node value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return m_root;
        }
        Node& parent = *m_open.back().node;
        if (parent.is_array()) {
            auto& elements = parent.get_ref<Node::array_t&>();
            elements.push_back(std::move(value));
            return elements.back();
        }
        *m_member = std::move(value);
        return *m_member;
    }
    bool place(Node value)
    {
        slot(std::move(value));
        return true;
    }

    const bool m_allowExceptions;
    Node m_root;
    std::vector<Open> m_open;
    Node* m_member = nullptr;
};

} // namespace

Node Parse(const char* begin, const char* end, bool allowExceptions)
{
    IndexedReader reader(allowExceptions);
    if (!Node::sax_parse(begin, end, &reader))
        return Node(Node::value_t::discarded);
    return reader.take();
}

Node Parse(const std::string& text, bool allowExceptions)
{
    return Parse(text.data(), text.data() + text.size(), allowExceptions);
}

std::optional<QByteArray> ReadFile(const QString& file, FileFault* fault)
{
    return readKeptFile(file, fault, MaxFileSize);
}

void Set(Node& node, const QString& path, const QString& value, int depth)
{
    guarded("JSON.Set", [&] { setValue(node, path, value.toStdString(), depth); });
}

void SetInteger(Node& node, const QString& path, qint64 value, int depth)
{
    guarded("JSON.SetInteger", [&] { setValue(node, path, value, depth); });
}

void SetDouble(Node& node, const QString& path, double value, int depth)
{
    guarded("JSON.SetDouble", [&] { setValue(node, path, value, depth); });
}

void SetBoolean(Node& node, const QString& path, bool value, int depth)
{
    guarded("JSON.SetBoolean", [&] { setValue(node, path, value, depth); });
}

void SetNode(Node& node, const QString& path, Node& value, int depth)
{
    guarded("JSON.SetNode", [&] {
        if (path.isEmpty())
            return;
        setAt(node, splitPath(path), depth, [&](Node& member) { std::swap(member, value); });
    });
}

void SetTypeless(Node& node, const QString& path, const QString& text)
{
    guarded("JSON.SetTypeless", [&] {
        Node value = TypelessValue(text);
        SetNode(node, path, value, 0);
    });
}

Node TypelessValue(const QString& text)
{
    const Typed typed = typedValue(text);
    if (const auto* b = std::get_if<bool>(&typed))
        return *b;
    if (const auto* i = std::get_if<qint64>(&typed))
        return *i;
    if (const auto* u = std::get_if<quint64>(&typed))
        return *u;
    if (const auto* d = std::get_if<double>(&typed))
        return *d;
    return text.toStdString();
}

QString Key(const QString& path, qint64 depth)
{
    return guarded("JSON.Key", [&] {
        const QStringList segments = splitPath(path);
        return depth >= 0 && depth < segments.size() ? segments[depth] : QString();
    });
}

bool LastLevel(const QString& path, qint64 depth)
{
    return guarded("JSON.LastLevel", [&] { return depth + 1 == splitPath(path).size(); });
}

namespace {

// Replaces the file with the text that `dump` writes to the sink; the old
// file stays whole until the new one is complete on disk.
template <typename Dump> bool saveThrough(const QString& file, Dump&& dump)
{
    if (file.isEmpty())
        return false;
    KeptFile out(file);
    if (!out.open())
        throw Error(ErrorKind::Other, file + QStringLiteral(": ") + out.error());
    auto sink = std::make_shared<FileSink>(out);
    dump(sink);
    sink->write_character('\n');
    if (!sink->flush() || !out.commit())
        throw Error(ErrorKind::Other, file + QStringLiteral(": ") + out.error());
    return true;
}

} // namespace

bool Save(const Node& node, const QString& file, bool formatted)
{
    return guarded("JSON.Save", [&] {
        return saveThrough(file, [&](const std::shared_ptr<FileSink>& sink) {
            nlohmann::detail::serializer<Node> writer(sink, ' ', Node::error_handler_t::replace);
            writer.dump(node, formatted, false, formatted ? FormattedIndent : 0);
        });
    });
}

bool Save(const Stack& tree, const QString& file, bool formatted)
{
    return guarded("JSON.Save", [&] {
        return saveThrough(file, [&](const std::shared_ptr<FileSink>& sink) {
            StackJsonWriter(sink, formatted ? FormattedIndent : -1, Node::error_handler_t::replace)
                .write(tree);
        });
    });
}

std::optional<Node> Load(const QString& file, qint64& error)
{
    return guarded("JSON.Load", [&]() -> std::optional<Node> {
        if (file.isEmpty() || !QFile::exists(file)) {
            error = FileMissing;
            return std::nullopt;
        }
        const std::optional<QByteArray> read = ReadFile(file);
        if (!read) {
            error = FileUnreadable;
            return std::nullopt;
        }
        const QByteArray& bytes = *read;
        const auto limitDepth = [](int depth, Node::parse_event_t, Node&) {
            if (depth > MaxDocumentDepth)
                throw Error(ErrorKind::StackOverflow, QStringLiteral("document nested too deeply"));
            return true;
        };
        return Node::parse(bytes.begin(), bytes.end(), limitDepth);
    });
}

} // namespace kestovan::JSON
