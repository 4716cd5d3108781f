// The lookup table of a wide level: open addressing over the positions of
// the entries, hashed by their keys folded to one letter case with a keyed
// hash.
#include "desktop/store/KeyedHash.h"
#include "desktop/store/Stack.h"

#include <QVarLengthArray>

namespace kestovan {

namespace {

constexpr size_t SmallestTable = 32;
constexpr int HashShift = 32;
constexpr quint64 PositionMask = 0xffffffffu;

// Most keys are short: folded on the stack, without a text of their own.
constexpr qsizetype FoldedOnStack = 64;

// A hash of the key that letter case does not change: each character is
// folded as the case-insensitive comparison folds it, a pair of surrogates
// as the one character it stands for. The keys come from files, so the
// folded units go through the keyed hash: no set of keys can be chosen to
// share a run of slots.
quint32 foldedHash(const QString& key)
{
    QVarLengthArray<char16_t, FoldedOnStack> folded;
    const QChar* units = key.constData();
    const qsizetype n = key.size();
    folded.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i].unicode();
        if (c < 0x80) {
            if (c - u'A' < 26u)
                c += u'a' - u'A';
        } else {
            if (QChar::isHighSurrogate(c) && i + 1 < n && units[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(static_cast<char16_t>(c), units[++i].unicode());
            c = QChar::toCaseFolded(c);
        }
        if (QChar::requiresSurrogates(c)) {
            folded.append(QChar::highSurrogate(c));
            folded.append(QChar::lowSurrogate(c));
        } else {
            folded.append(static_cast<char16_t>(c));
        }
    }
    const size_t hash =
        keyedHash(folded.constData(), static_cast<size_t>(folded.size()) * sizeof(char16_t));
    return static_cast<quint32>(hash ^ (hash >> 32));
}

bool sameKey(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

quint64 slotValue(quint32 hash, qsizetype position)
{
    return (static_cast<quint64>(hash) << HashShift) | static_cast<quint64>(position);
}

qsizetype positionIn(quint64 slot)
{
    return static_cast<qsizetype>(slot & PositionMask);
}

quint32 hashIn(quint64 slot)
{
    return static_cast<quint32>(slot >> HashShift);
}

} // namespace

Stack::Index::Index(const std::vector<Entry>& entries)
{
    size_t size = SmallestTable;
    while (size < 2 * entries.size())
        size *= 2;
    m_slots.assign(size, 0);
    for (size_t i = 0; i < entries.size(); ++i)
        appended(entries, static_cast<qsizetype>(i) + 1);
}

size_t Stack::Index::slotOf(const std::vector<Entry>& entries, const QString& key,
                            quint32 hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const quint64 slot = m_slots[i];
        if (slot == 0)
            return i;
        if (hashIn(slot) == hash &&
            sameKey(entries[static_cast<size_t>(positionIn(slot) - 1)].key, key))
            return i;
    }
}

qsizetype Stack::Index::find(const std::vector<Entry>& entries, const QString& key) const
{
    return positionIn(m_slots[slotOf(entries, key, foldedHash(key))]);
}

void Stack::Index::appended(const std::vector<Entry>& entries, qsizetype position)
{
    const QString& key = entries[static_cast<size_t>(position - 1)].key;
    const quint32 hash = foldedHash(key);
    const size_t at = slotOf(entries, key, hash);
    if (m_slots[at] != 0)
        return; // an earlier entry has the key
    if (2 * (m_taken + 1) > m_slots.size()) {
        grow();
        insert(hash, position);
        return;
    }
    m_slots[at] = slotValue(hash, position);
    ++m_taken;
}

void Stack::Index::exchanged(const std::vector<Entry>& entries, qsizetype first)
{
    const QString& nowFirst = entries[static_cast<size_t>(first - 1)].key;
    const QString& nowSecond = entries[static_cast<size_t>(first)].key;
    // Two entries of one key: the first of them is still at `first`.
    if (sameKey(nowFirst, nowSecond))
        return;
    // Each slot is found before either changes: the positions are what tell
    // the two apart.
    const size_t wasFirst = slotHolding(foldedHash(nowSecond), first);
    const size_t wasSecond = slotHolding(foldedHash(nowFirst), first + 1);
    if (wasFirst != m_slots.size())
        m_slots[wasFirst] = slotValue(hashIn(m_slots[wasFirst]), first + 1);
    if (wasSecond != m_slots.size())
        m_slots[wasSecond] = slotValue(hashIn(m_slots[wasSecond]), first);
}

size_t Stack::Index::slotHolding(quint32 hash, qsizetype position) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask; m_slots[i] != 0; i = (i + 1) & mask) {
        if (positionIn(m_slots[i]) == position)
            return i;
    }
    // Not the first entry of its key: no slot holds it.
    return m_slots.size();
}

void Stack::Index::insert(quint32 hash, qsizetype position)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    m_slots[i] = slotValue(hash, position);
    ++m_taken;
}

void Stack::Index::grow()
{
    std::vector<quint64> old(2 * m_slots.size(), 0);
    old.swap(m_slots);
    m_taken = 0;
    for (const quint64 slot : old) {
        if (slot != 0)
            insert(hashIn(slot), positionIn(slot));
    }
}

} // namespace kestovan
