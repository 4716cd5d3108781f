#include "desktop/store/KeyedHash.h"

#include <QHashFunctions>
#include <QRandomGenerator>

namespace kestovan {

namespace {

// Drawn from the system's generator rather than taken from the hash tables'
// own seed, which an environment variable can fix for reproducible runs.
std::size_t processSeed()
{
    static const std::size_t seed = [] {
        std::size_t drawn = 0;
        while (drawn == 0)
            drawn = static_cast<std::size_t>(QRandomGenerator::system()->generate64());
        return drawn;
    }();
    return seed;
}

} // namespace

std::size_t keyedHash(const void* bytes, std::size_t size)
{
    return qHashBits(bytes, size, processSeed());
}

} // namespace kestovan
