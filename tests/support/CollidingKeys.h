// Keys that all share one 32-bit FNV-1a hash of their characters, the kind
// of key set that floods a lookup table hashed without a secret seed, and
// random keys of the same length beside them. Made in well under a second:
// two blocks of four characters that take the hash from one state to the
// same next state are found by the birthday search, and a key picks one of
// the two at every block, so `blocks` blocks give 2^blocks keys.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <random>
#include <unordered_map>

namespace kestovan::test {

constexpr int CollidingBlockLength = 4;

inline std::uint32_t fnv1a(std::uint32_t hash, const QByteArray& bytes)
{
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// `count` distinct keys of lower-case letters and digits (letter case folds
// nothing in them), all of one FNV-1a hash.
inline QList<QByteArray> collidingKeys(int count)
{
    static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(38);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof Alphabet) - 2);
    QList<QByteArray> keys{QByteArray()};
    std::uint32_t state = 2166136261u;
    while (keys.size() < count) {
        std::unordered_map<std::uint32_t, QByteArray> seen;
        QByteArray first;
        QByteArray second;
        while (first.isEmpty()) {
            QByteArray block(CollidingBlockLength, 'a');
            for (char& c : block)
                c = Alphabet[pick(random)];
            const auto [at, added] = seen.emplace(fnv1a(state, block), block);
            if (!added && at->second != block) {
                first = at->second;
                second = block;
            }
        }
        state = fnv1a(state, first);
        QList<QByteArray> longer;
        longer.reserve(2 * keys.size());
        for (const QByteArray& key : keys) {
            longer.append(key + first);
            longer.append(key + second);
        }
        keys.swap(longer);
    }
    keys.resize(count);
    return keys;
}

// `count` random keys of `length` lower-case letters and digits.
inline QList<QByteArray> randomKeys(int count, qsizetype length)
{
    static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(27);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof Alphabet) - 2);
    QList<QByteArray> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        QByteArray key(length, 'a');
        for (char& c : key)
            c = Alphabet[pick(random)];
        keys.append(key);
    }
    return keys;
}

// A module whose one level holds a member for each key.
inline QByteArray moduleOfKeys(const QList<QByteArray>& keys)
{
    QByteArray text = "{";
    for (const QByteArray& key : keys)
        text += (text.size() > 1 ? ",\"" : "\"") + key + "\":1";
    return text + "}";
}

} // namespace kestovan::test
