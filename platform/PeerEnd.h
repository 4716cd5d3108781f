// Whether the other end of an accepted connection is still there. A peer
// that has closed before we asked who it is leaves no owner in the socket
// tables: its end has become a bare closing entry, or no peer is known at all.
#pragma once

#include <QtGlobal>

namespace kestovan::platform::sockets {

// True when the connection on this descriptor has no peer any more: it has
// ended its side, reset the connection or never left a name behind.
bool peerHasLeft(qintptr descriptor);

} // namespace kestovan::platform::sockets
