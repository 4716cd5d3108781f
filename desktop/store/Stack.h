// Stack: the ordered key/value tree that holds module files, the VAT record and
// the country list. One Stack is one level: entries in the order they were
// added, each a key and either a text or a nested Stack. Entries are addressed
// by dotted paths ("developer.name"), keys match without regard to letter case,
// and positions are 1-based (position 0 is never an entry).
//
// Nested Stacks are shared, not copied: AddStack with a Stack stores that very
// object, so the caller and the tree see the same entries. Callers keep the
// tree free of cycles.
//
// Every public operation reports its own failures through the central handler
// under "Stack.<operation>" and then gives its empty result.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <new>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kestovan {

class Stack;
class StackTextUnits;

// The value of one entry: a nested Stack, or else a text.
struct StackValue
{
    QString text;
    std::shared_ptr<Stack> stack;
    // The text is the compact form of a JSON array read from a module file;
    // GetJSON writes it back as an array while it still reads as one.
    bool jsonArray = false;

    bool isStack() const { return stack != nullptr; }
};

class Stack
{
public:
    // The deepest a tree may grow, counted in levels from its root: a dotted
    // path, a nested text form and a module file are refused beyond it. Real
    // modules are under ten levels deep; the bound keeps every walk shallow
    // and a saved file, whose indentation grows with its depth, within a small
    // multiple of what was read.
    static constexpr int MaxDepth = 32;

    // How a text-form reader treats the values it cuts. The three modes read
    // alike today (texts are always Unicode here); they remain distinct so that
    // callers say which writer produced the text.
    enum class ParseMode : int
    {
        Plain = 0,   // GetDef
        Html = 1,    // GetHDef
        Unicode = 2, // GetUDef
    };

    // An empty tree.
    Stack() = default;
    // A tree read from the text form (Parse with mode 0).
    explicit Stack(const QString& text);
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    Stack(Stack&&) = default;
    Stack& operator=(Stack&&) = default;
    ~Stack() = default;

    // --- positions ---------------------------------------------------------
    // The key at position i (0 gives the empty text); throws past the last entry.
    QString Key(qsizetype i) const;
    // The value at position i (0 gives an empty text); throws past the last entry.
    StackValue Value(qsizetype i) const;
    // The position of the first entry of this level whose key matches, or 0.
    qsizetype VNum(const QString& key) const;

    // --- writing -----------------------------------------------------------
    // Stores a value as text at the path, creating missing levels: texts as
    // they are, integers as digits, doubles with at most 12 fraction digits and
    // "." as the point, Booleans as "true"/"false", anything else as "".
    void Set(const QString& path, const QVariant& value);
    // As Set, with the shortest exact text for doubles.
    void Val(const QString& path, const QVariant& value);
    // Stores a new Stack read from the text form at the path; nothing when
    // the text is not the form.
    void AddStack(const QString& path, int level, const QString& text);
    // Stores this very Stack object at the path; nothing happens for none.
    void AddStack(const QString& path, int level, std::shared_ptr<Stack> stack);
    // Stores a JSON array's compact text at the path, remembered as an array.
    void SetJsonArray(const QString& path, const QString& compactJson);

    // --- reading -----------------------------------------------------------
    // The text at the path; a text met before the last segment is the answer.
    QString Get(const QString& path, int level = 0) const;
    // Get(Key(index) + "." + subpath); reports an index outside the level.
    QString Get(qsizetype index, const QString& subpath) const;
    // Get read as its leading number, truncated toward zero.
    qint64 GetN(const QString& path) const;
    // Get read as its leading number.
    double GetD(const QString& path) const;
    // True when Get gives "true" in any letter case.
    bool Accepts(const QString& path) const;
    // Get as it is shown in HTML (texts are already Unicode, so the same text).
    QString GetH(const QString& path, int level = 0) const;
    // The nested Stack that the path names, or none.
    std::shared_ptr<Stack> GetStack(const QString& path, int level = 0) const;
    // The text form of the Stack that the path names; "" when there is none.
    QString GetDef(const QString& path) const;

    // --- tests -------------------------------------------------------------
    // The walk reaches a text.
    bool Has(const QString& path, int level = 0) const;
    // Every segment names an entry, or the walk meets a text on the way.
    bool HasKey(const QString& path, int level = 0) const;
    // Every segment names an entry and the last one holds a Stack.
    bool IsStack(const QString& path, int level = 0) const;

    // --- removing and counting ---------------------------------------------
    // Removes the entry that the path names; reports a text on the way.
    void Remove(const QString& path, int level = 0);
    // Removes every entry of this level; nested Stacks held elsewhere survive.
    void Clear();
    // Entries of this level for "", else of the Stack at the path (0 for none).
    qsizetype Count(const QString& path = {}) const;
    // Entries of this level holding a Stack or a text other than "".
    qsizetype CountValid() const;

    // --- lists, search and reordering --------------------------------------
    // Moves the entry one place: -1 toward the first, 1 toward the last; its
    // key becomes the last segment as written in the path.
    void Move(const QString& path, int direction);
    // Gives the entry that the path names a new key, whatever it is.
    void ChangeKey(const QString& path, int level, const QString& newKey);
    // The largest whole number among this level's keys, at least 0.
    qint64 MaxKey() const;
    // Sets this level's keys to "1" ... "n" in their order.
    void Renumber();
    // Stores the parts of the text, split at the separator, as path.1, path.2, ...
    void SetList(const QString& path, const QString& text, const QString& separator);
    // The texts of the Stack at the path, joined with the separator.
    QString GetList(const QString& path, const QString& separator) const;
    // The first child of the Stack at the path whose field equals the value
    // in any letter case; none when the first match is no Stack.
    std::shared_ptr<Stack> FindStack(const QString& path, const QString& field,
                                     const QString& value) const;
    // The key of the first entry whose text equals the value's text (as Set
    // would store it) in any letter case; "" when none does.
    QString FindValue(const QVariant& value) const;
    // The text at the path in the given language ("de", "en", ...), falling
    // back to English; the text itself when the path names a text.
    QString GetL(const QString& path, const QString& language) const;

    // --- text form ---------------------------------------------------------
    // The one-line, length-prefixed text form; "" when nothing is written.
    QString GetDef() const;
    // The text form for the VAT record that travels to a running server.
    QString GetHDef() const;
    // The text form with the values as stored.
    QString GetUDef() const;
    // Replaces the entries by those read from the text form (lengths in
    // characters). False, after a report, for a text that is not the form
    // (a length that is missing, negative, past the 32-bit range or past the
    // text's end, a level without its ")", text that holds no entry, nesting
    // beyond MaxDepth): the entries read before the fault stay, and a caller
    // that must not take half a tree reads into a tree of its own first.
    bool Parse(const QString& text, ParseMode mode = ParseMode::Plain);
    // Parse with the mode of GetHDef.
    bool ParseH(const QString& text);
    // Parse with the mode of GetUDef.
    bool ParseU(const QString& text);
    // As Parse, for texts whose lengths count bytes of UTF-8.
    bool ParseOld(const QString& text, ParseMode mode = ParseMode::Plain);
    // Hides curly braces: "{" becomes "&lcub;" and "}" "&rcub;".
    static QString Mask(const QString& text);
    // Restores what Mask hid, in any letter case.
    static QString DeMask(const QString& text);

    // --- other forms -------------------------------------------------------
    // A new JSON object holding the tree (see JSON.h for how texts are typed).
    nlohmann::ordered_json GetJSON() const;
    // GetJSON's object as text, written a level at a time without building
    // the object: compact for an indent below 0, else formatted with that many
    // spaces a level (as the object's dump would write it).
    std::string GetJSONText(int indent = -1) const;
    // The binary form: an index of end offsets, types and keys, then the values.
    QByteArray GetTreeSource() const;

private:
    // An entry's value in one slot: its text or its nested level, never
    // both, so that an entry takes 56 bytes instead of 72. The entries are
    // most of a module's tree in memory.
    class Slot
    {
    public:
        explicit Slot(StackValue value) { take(std::move(value)); }
        Slot(Slot&& other) noexcept : m_kind(other.m_kind)
        {
            if (m_kind == Kind::Level)
                new (&m_stack) std::shared_ptr<Stack>(std::move(other.m_stack));
            else
                new (&m_text) QString(std::move(other.m_text));
        }
        Slot& operator=(Slot&& other) noexcept
        {
            if (this != &other) {
                release();
                m_kind = other.m_kind;
                if (m_kind == Kind::Level)
                    new (&m_stack) std::shared_ptr<Stack>(std::move(other.m_stack));
                else
                    new (&m_text) QString(std::move(other.m_text));
            }
            return *this;
        }
        // The value given replaces the one held; a level given is held by
        // the argument until it is in place, so replacing a level by one of
        // its own children keeps the child.
        Slot& operator=(StackValue value)
        {
            release();
            take(std::move(value));
            return *this;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }

        bool isStack() const { return m_kind == Kind::Level; }
        // The text; the empty text for a level.
        const QString& text() const { return m_kind == Kind::Level ? noText() : m_text; }
        // The level; none for a text.
        const std::shared_ptr<Stack>& stack() const
        {
            return m_kind == Kind::Level ? m_stack : noStack();
        }
        bool jsonArray() const { return m_kind == Kind::JsonArray; }
        StackValue value() const
        {
            return m_kind == Kind::Level ? StackValue{{}, m_stack}
                                         : StackValue{m_text, {}, jsonArray()};
        }

    private:
        enum class Kind : unsigned char
        {
            Text,
            JsonArray,
            Level,
        };
        static const QString& noText();
        static const std::shared_ptr<Stack>& noStack();
        void take(StackValue&& value)
        {
            if (value.stack) {
                new (&m_stack) std::shared_ptr<Stack>(std::move(value.stack));
                m_kind = Kind::Level;
            } else {
                new (&m_text) QString(std::move(value.text));
                m_kind = value.jsonArray ? Kind::JsonArray : Kind::Text;
            }
        }
        void release() noexcept
        {
            if (m_kind == Kind::Level)
                m_stack.~shared_ptr();
            else
                m_text.~QString();
        }

        union {
            QString m_text;
            std::shared_ptr<Stack> m_stack;
        };
        Kind m_kind = Kind::Text;
    };
    struct Entry
    {
        QString key;
        Slot value;
    };
    // Where a reading walk ended: at nothing, at a text (at the last segment
    // or before it), or at a Stack named by the last segment.
    struct Reach
    {
        enum class Kind
        {
            Nothing,
            Text,
            StackAtLast,
        } kind = Kind::Nothing;
        const Entry* entry = nullptr;
        int level = 0;
    };
    // The level and position of the entry that a removing walk names.
    struct Place
    {
        Stack* stack = nullptr;
        qsizetype position = 0;
    };

    const Entry& entry(qsizetype i) const;
    Reach reach(const QStringList& segments, int level, bool stopAtEmpty) const;
    Reach reachText(const QStringList& segments, int level) const;
    void store(const QStringList& segments, int level, StackValue value);
    Place locate(const QStringList& segments, int level, bool textOnWayIsError);
    void writeDef(QString& out) const;
    // The length of writeDef's text in UTF-16 units; more only where a text
    // holds characters beyond the basic plane, whose lengths count fewer.
    qsizetype defUnits() const;
    void parseRange(const StackTextUnits& units, qsizetype begin, qsizetype end, int depth);
    // Appends an entry, keeping the index of first positions.
    void append(QString key, StackValue value);
    // Sets the entry of the key at this level: in place at `position`, the
    // key's VNum that the caller has looked up, or appended for 0; the key is
    // one segment. What Set does without splitting a path.
    void put(QString key, StackValue value, qsizetype position);
    // Reading a module fills its levels a member at a time.
    friend class StackBuilder;
    // Writing JSON walks the levels' entries as they are.
    friend class StackJsonWriter;
    // A wide level's lookup table: for each key, regardless of letter case,
    // the position of its first entry, so that a lookup costs the same at any
    // width. It holds positions and hashes of the keys, not the keys: the
    // entries already hold them, and the table costs 16 bytes an entry.
    class Index
    {
    public:
        // A table of the entries as they are.
        explicit Index(const std::vector<Entry>& entries);
        // The position of the first entry whose key matches, or 0.
        qsizetype find(const std::vector<Entry>& entries, const QString& key) const;
        // Takes in the entry just appended at `position`, if its key is new.
        void appended(const std::vector<Entry>& entries, qsizetype position);
        // Follows the exchange of the entries at `first` and `first` + 1.
        void exchanged(const std::vector<Entry>& entries, qsizetype first);

    private:
        // Where the key is, or the empty slot where it would go.
        size_t slotOf(const std::vector<Entry>& entries, const QString& key, quint32 hash) const;
        // The slot that holds the position, found along the hash's probes.
        size_t slotHolding(quint32 hash, qsizetype position) const;
        void insert(quint32 hash, qsizetype position);
        void grow();

        // Each slot: the position (0 for an empty slot) in the low half, the
        // key's hash in the high half, so that most probes never touch the
        // entries. At most half of the slots are taken.
        std::vector<quint64> m_slots;
        size_t m_taken = 0;
    };
    // The index is rebuilt on the next lookup after a change that removes
    // entries or renames them; appending and Move keep it up to date.
    void invalidateIndex() const { m_index.reset(); }

    std::vector<Entry> m_entries;
    // Only for a wide level, made by its first lookup.
    mutable std::unique_ptr<Index> m_index;
};

// The text a dynamically typed value is stored as by Stack::Set.
QString stackText(const QVariant& value);

} // namespace kestovan
