// Whether the other end of an accepted connection is still there, and how a
// connection is taken from its socket and ended. A peer that has closed before
// we asked who it is leaves no owner in the socket tables: its end has become
// a bare closing entry, or no peer is known at all.
#pragma once

#include <QtGlobal>

class QTcpSocket;

namespace kestovan::platform::sockets {

// True when the connection on this descriptor has no peer any more: it has
// ended its side, reset the connection or never left a name behind.
bool peerHasLeft(qintptr descriptor);

// A connected socket's descriptor of the caller's own, for code that moves the
// bytes itself; the socket is closed, which leaves the connection open as long
// as the copy is. -1 when it cannot be copied.
int takeDescriptor(QTcpSocket& socket);

// Closed with a reset rather than an end of stream, so that the peer cannot
// take what it got for complete.
void closeWithReset(int descriptor);

} // namespace kestovan::platform::sockets
