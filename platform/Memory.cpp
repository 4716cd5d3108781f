#include "platform/Memory.h"

#include <cstdlib> // defines __GLIBC__ on the systems that have it

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestovan::platform {

namespace {

// The allocator's own starting bound; fixing it keeps it from growing.
constexpr int LargeBlockBytes = 128 * 1024;

} // namespace

void mapLargeBlocksApart()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
#endif
}

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace kestovan::platform
