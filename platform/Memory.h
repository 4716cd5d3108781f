// The program's memory as the system sees it.
#pragma once

namespace kestovan::platform {

// Called once at start: large blocks (a module file's bytes, its text forms)
// are mapped apart from the heap, so that each goes back to the system when
// it is freed. Left to itself the allocator raises that bound to the largest
// block freed so far: after one large module, every later one would be read
// into the heap, and the heap keeps what it once held.
void mapLargeBlocksApart();

// Gives the pages of freed memory back to the system. The allocator keeps
// freed memory for later requests, and pieces freed between ones still in
// use stay with the program for good unless they are given back.
void returnFreeMemory();

} // namespace kestovan::platform
