// A hash for tables whose keys come from files: keyed with a secret drawn
// once per process, so that nobody who writes a file can choose keys that
// all fall into one run of a table's slots.
#pragma once

#include <cstddef>

namespace kestovan {

std::size_t keyedHash(const void* bytes, std::size_t size);

} // namespace kestovan
