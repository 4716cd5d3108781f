// The tree's data model and its dotted-path walks: construction, lookup,
// writing, reading, tests, removing and counting.
#include "desktop/store/Stack.h"

#include "common/LeadingNumber.h"
#include "desktop/core/HandleModule.h"

#include <QLocale>
#include <cmath>

namespace kestovan {

namespace {

// Levels up to this many entries are searched by scanning them.
constexpr size_t ScannedLevelSize = 16;

// Doubles are stored with at most this many fraction digits.
constexpr int StoredFractionDigits = 12;

// Empty parts are kept: "a..b" gives three segments with an empty one in the middle, and the empty
// path gives a single empty segment, not none. The walks decide for themselves what an empty
// segment means.
QStringList splitPath(const QString& path)
{
    return path.split(QLatin1Char('.'));
}

// Segment `level` + 1 of the path; past the last segment, the empty text.
QString segmentAt(const QStringList& segments, int level)
{
    // Only the upper end is checked, so callers must pass a level of 0 or more.
    return level < segments.size() ? segments[level] : QString();
}

// Also true for levels past the end: with two segments, levels 1 and 2 both count as last. A walk
// that begins past the end therefore takes one step and stops.
bool isLastSegment(const QStringList& segments, int level)
{
    return level + 1 >= segments.size();
}

QString integerText(const QVariant& value)
{
    const auto type = value.metaType().id();
    // The wide unsigned types are read unsigned, since 18446744073709551615 would come out
    // negative through the signed conversion. An unsigned short fits the signed path.
    if (type == QMetaType::ULongLong || type == QMetaType::UInt || type == QMetaType::ULong)
        return QString::number(value.toULongLong());
    return QString::number(value.toLongLong());
}

// The character-sized integer types are not in the list, so stackText stores them as the empty
// text.
bool isInteger(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& value)
{
    const auto type = value.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

// "-###########0.############": the whole part, then at most 12 fraction
// digits without trailing zeros. QString::number never uses the locale, so
// the point stays "." whatever the user's settings.
QString storedDouble(double value)
{
    QString text = QString::number(value, 'f', StoredFractionDigits);
    // The point must be there before zeros are cut, so that only fraction digits can go: 2.5 is
    // written "2.500000000000" and becomes "2.5", while 3 becomes "3." and then loses its point.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A tiny negative number such as -1e-13 rounds to "-0.000000000000" and is cut to "-0"; the
    // sign is dropped so that zero has one spelling.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace

QString stackText(const QVariant& value)
{
    const auto type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar)
        return value.toString();
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isInteger(value))
        return integerText(value);
    if (isFloating(value))
        return storedDouble(value.toDouble());
    // An invalid QVariant, a list, a date or other types end here and are stored as the empty
    // text.
    return {};
}

Stack::Stack(const QString& text)
{
    // The result of Parse is dropped, so a caller that must know whether the text was valid has to
    // call Parse on an empty tree instead.
    guarded("Stack.Constructor", [&] { Parse(text, ParseMode::Plain); });
}

const Stack::Entry& Stack::entry(qsizetype i) const
{
    // Checked before the cast below, where a position of 0 or less would wrap round to a huge
    // index.
    if (i < 1 || i > static_cast<qsizetype>(m_entries.size()))
        throw Error(ErrorKind::OutOfBounds,
                    QStringLiteral("position %1 of %2 entries").arg(i).arg(m_entries.size()));
    return m_entries[static_cast<size_t>(i - 1)];
}

const QString& Stack::Slot::noText()
{
    // text() returns a reference, so the empty text for a level has to be an object that outlives
    // the call; noStack does the same for stack().
    static const QString none;
    return none;
}

const std::shared_ptr<Stack>& Stack::Slot::noStack()
{
    static const std::shared_ptr<Stack> none;
    return none;
}

QString Stack::Key(qsizetype i) const
{
    return i == 0 ? QString() : entry(i).key;
}

StackValue Stack::Value(qsizetype i) const
{
    return i == 0 ? StackValue{} : entry(i).value.value();
}

// With duplicate keys the lowest position wins, both in the scan and in the index.
qsizetype Stack::VNum(const QString& key) const
{
    // Most levels are narrow, and a scan of a few keys costs less than an
    // index would take in memory.
    if (m_entries.size() <= ScannedLevelSize) {
        // Letters fold one unit to one unit, so keys of other lengths never match.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].key.size() == key.size() &&
                m_entries[i].key.compare(key, Qt::CaseInsensitive) == 0)
                return static_cast<qsizetype>(i) + 1;
        }
        return 0;
    }
    // The table is missing until a level of 17 or more entries is first searched, and again after
    // a change that dropped it.
    if (!m_index)
        m_index = std::make_unique<Index>(m_entries);
    return m_index->find(m_entries, key);
}

// The position must be fresh from VNum for this key, with no entry added or removed since. When it
// is above 0 the key argument is ignored: the entry keeps its place and its old spelling, and the
// index stays valid because no key changes.
void Stack::put(QString key, StackValue value, qsizetype position)
{
    if (position > 0)
        m_entries[static_cast<size_t>(position - 1)].value = std::move(value);
    else
        append(std::move(key), std::move(value));
}

// Does not look for an existing entry with this key; callers look it up first, as a second one
// would be hidden behind the first.
void Stack::append(QString key, StackValue value)
{
    m_entries.emplace_back(std::move(key), Slot(std::move(value)));
    if (!m_index)
        return;
    try {
        m_index->appended(m_entries, static_cast<qsizetype>(m_entries.size()));
    } catch (...) {
        // A table without the new entry would hide it; the next lookup makes one anew.
        invalidateIndex();
        throw;
    }
}

// --- the walks ---------------------------------------------------------------

Stack::Reach Stack::reach(const QStringList& segments, int level, bool stopAtEmpty) const
{
    // A loop rather than a call per segment: a path from outside may be long.
    const Stack* stack = this;
    // Level is the segment looked up in the current Stack, so the level returned tells the caller
    // which segment matched. The entry returned points into that Stack's vector and holds only
    // until the vector changes.
    for (;; ++level) {
        const QString segment = segmentAt(segments, level);
        if (stopAtEmpty && segment.isEmpty())
            return {};
        const qsizetype p = stack->VNum(segment);
        if (p == 0)
            return {};
        const Entry& e = stack->entry(p);
        // A text ends the walk at whichever segment it is met: with a text at "a.b", the path
        // "a.b.c" answers with that text.
        if (!e.value.isStack())
            return {Reach::Kind::Text, &e, level};
        if (isLastSegment(segments, level))
            return {Reach::Kind::StackAtLast, &e, level};
        stack = e.value.stack().get();
    }
}

// Get and Has go on into a Stack named by the last segment: the next segment
// is then empty, so they find its first entry with the empty key, if any.
Stack::Reach Stack::reachText(const QStringList& segments, int level) const
{
    Reach r = reach(segments, level, false);
    // Every further segment is empty and counts as last, so each call goes down exactly one level.
    // If "a" holds a Stack whose empty key has the text "x", the path "a" reaches "x".
    while (r.kind == Reach::Kind::StackAtLast)
        r = r.entry->value.stack()->reach(segments, r.level + 1, false);
    return r;
}

void Stack::store(const QStringList& segments, int level, StackValue value)
{
    // Tested before anything is created, so a refused path leaves the tree as it was. From level
    // 0, 32 segments pass and 33 are refused.
    if (segments.size() - level > MaxDepth)
        throw Error(ErrorKind::StackOverflow,
                    QStringLiteral("a path of %1 levels").arg(segments.size() - level));
    Stack* stack = this;
    for (;; ++level) {
        const QString segment = segmentAt(segments, level);
        // Nothing is stored at an empty segment, but levels already made on the way stay: "a..b"
        // on an empty tree leaves an empty level "a".
        if (segment.isEmpty())
            return;
        const bool last = isLastSegment(segments, level);
        const qsizetype p = stack->VNum(segment);
        if (p == 0) {
            if (last) {
                stack->append(segment, std::move(value));
                return;
            }
            auto nested = std::make_shared<Stack>();
            // Taken before the pointer is moved into the entry. The nested Stack lives on the
            // heap, so its address holds even when the vector of entries reallocates.
            Stack* next = nested.get();
            stack->append(segment, StackValue{{}, std::move(nested)});
            stack = next;
            continue;
        }
        Entry& e = stack->m_entries[static_cast<size_t>(p - 1)];
        if (last) {
            // Only the value changes: storing at "NAME" over an entry "name" keeps the key "name"
            // and its position.
            e.value = std::move(value);
            return;
        }
        // A text in the way gives place to a new level; its text is lost.
        if (!e.value.isStack())
            e.value = StackValue{{}, std::make_shared<Stack>()};
        stack = e.value.stack().get();
    }
}

Stack::Place Stack::locate(const QStringList& segments, int level, bool textOnWayIsError)
{
    Stack* stack = this;
    for (;; ++level) {
        const QString segment = segmentAt(segments, level);
        if (segment.isEmpty())
            return {};
        const qsizetype p = stack->VNum(segment);
        if (p == 0)
            return {};
        // The last segment may name a text or a Stack; only a text before it stops the walk.
        if (isLastSegment(segments, level))
            return {stack, p};
        Entry& e = stack->m_entries[static_cast<size_t>(p - 1)];
        if (!e.value.isStack()) {
            if (textOnWayIsError)
                throw Error(ErrorKind::IllegalCast,
                            QStringLiteral("\"%1\" holds a text, not a level").arg(segment));
            return {};
        }
        stack = e.value.stack().get();
    }
}

// --- writing -----------------------------------------------------------------

void Stack::Set(const QString& path, const QVariant& value)
{
    guarded("Stack.Set", [&] { store(splitPath(path), 0, StackValue{stackText(value), {}}); });
}

void Stack::Val(const QString& path, const QVariant& value)
{
    guarded("Stack.Val", [&] {
        QString text;
        // Here 1e-13 is kept as "1e-13", where Set would store "0". A float is widened to double
        // first, so its text shows the digits of the widened value.
        if (isFloating(value))
            text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        else
            text = stackText(value);
        store(splitPath(path), 0, StackValue{text, {}});
    });
}

void Stack::AddStack(const QString& path, int level, const QString& text)
{
    guarded("Stack.AddStack", [&] {
        // Read into a tree of its own, so a text that fails halfway is discarded whole and the
        // entry at the path stays untouched.
        auto read = std::make_shared<Stack>();
        if (read->Parse(text, ParseMode::Plain))
            store(splitPath(path), level, StackValue{{}, std::move(read)});
    });
}

void Stack::AddStack(const QString& path, int level, std::shared_ptr<Stack> stack)
{
    // Without this test a null pointer would make a StackValue that counts as a text, and the
    // entry would be overwritten with "".
    if (!stack)
        return;
    guarded("Stack.AddStack", [&] {
        store(splitPath(path), level, StackValue{{}, std::move(stack)});
    });
}

void Stack::SetJsonArray(const QString& path, const QString& compactJson)
{
    guarded("Stack.Set", [&] {
        // The text is stored unchecked. A later Set at the same path replaces the mark along with
        // the text.
        store(splitPath(path), 0, StackValue{compactJson, {}, /*jsonArray=*/true});
    });
}

// --- reading -----------------------------------------------------------------

QString Stack::Get(const QString& path, int level) const
{
    // The level says which segment belongs to this Stack: Get("a.b.c", 1) looks up "b" here and
    // then "c".
    return guarded("Stack.Get", [&] {
        const Reach r = reachText(splitPath(path), level);
        return r.kind == Reach::Kind::Text ? r.entry->value.text() : QString();
    });
}

QString Stack::Get(qsizetype index, const QString& subpath) const
{
    return guarded("Stack.Get", [&] {
        // Position 0 is let through, unlike in entry(): its key is empty, so the walk then looks
        // for an entry with the empty key.
        if (index < 0 || index > static_cast<qsizetype>(m_entries.size()))
            throw Error(ErrorKind::OutOfBounds,
                        QStringLiteral("position %1 of %2 entries").arg(index).arg(Count()));
        // The walk goes by key, not by position, so among entries that share a key the first one
        // answers.
        const Reach r = reachText(splitPath(Key(index) + QLatin1Char('.') + subpath), 0);
        return r.kind == Reach::Kind::Text ? r.entry->value.text() : QString();
    });
}

qint64 Stack::GetN(const QString& path) const
{
    return guarded("Stack.GetN", [&] { return leadingInteger(Get(path)); });
}

double Stack::GetD(const QString& path) const
{
    return guarded("Stack.GetD", [&] { return leadingNumber(Get(path)); });
}

bool Stack::Accepts(const QString& path) const
{
    return guarded("Stack.Accepts", [&] {
        // A missing path gives "" and so false, as does any other text, "1" included.
        return Get(path).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    });
}

QString Stack::GetH(const QString& path, int level) const
{
    return guarded("Stack.GetH", [&] { return Get(path, level); });
}

std::shared_ptr<Stack> Stack::GetStack(const QString& path, int level) const
{
    return guarded("Stack.GetStack", [&] {
        const Reach r = reach(splitPath(path), level, false);
        // The caller shares the level with the tree, so changes made through the result show in
        // the tree. A text met on the way gives none.
        return r.kind == Reach::Kind::StackAtLast ? r.entry->value.stack() : nullptr;
    });
}

QString Stack::GetDef(const QString& path) const
{
    return guarded("Stack.GetDef", [&] {
        const auto stack = GetStack(path);
        return stack ? stack->GetDef() : QString();
    });
}

// --- tests -------------------------------------------------------------------

bool Stack::Has(const QString& path, int level) const
{
    return guarded("Stack.Has",
                   [&] { return reachText(splitPath(path), level).kind == Reach::Kind::Text; });
}

bool Stack::HasKey(const QString& path, int level) const
{
    return guarded("Stack.HasKey", [&] {
        // Unlike Has, a Stack at the last segment is enough, whatever it contains.
        return reach(splitPath(path), level, false).kind != Reach::Kind::Nothing;
    });
}

bool Stack::IsStack(const QString& path, int level) const
{
    return guarded("Stack.IsStack", [&] {
        // Stops at empty segments, so an entry with the empty key is not found here even if it
        // holds a Stack.
        return reach(splitPath(path), level, true).kind == Reach::Kind::StackAtLast;
    });
}

// --- removing and counting ---------------------------------------------------

void Stack::Remove(const QString& path, int level)
{
    guarded("Stack.Remove", [&] {
        const Place place = locate(splitPath(path), level, true);
        if (!place.stack)
            return;
        place.stack->m_entries.erase(place.stack->m_entries.begin() + (place.position - 1));
        // Erasing moves every later entry down one position, so the positions held in the index
        // would be wrong.
        place.stack->invalidateIndex();
    });
}

void Stack::Clear()
{
    m_entries.clear();
    invalidateIndex();
}

qsizetype Stack::Count(const QString& path) const
{
    return guarded("Stack.Count", [&]() -> qsizetype {
        // Handled apart because GetStack would split "" into one empty segment and look for an
        // entry with the empty key.
        if (path.isEmpty())
            return static_cast<qsizetype>(m_entries.size());
        const auto stack = GetStack(path);
        return stack ? stack->Count() : 0;
    });
}

qsizetype Stack::CountValid() const
{
    qsizetype count = 0;
    for (const Entry& e : m_entries) {
        // A nested Stack counts even when it has no entries itself.
        if (e.value.isStack() || !e.value.text().isEmpty())
            ++count;
    }
    return count;
}

} // namespace kestovan
