// Where our own connections go and where our database clusters listen.
#pragma once

namespace kestovan::loopback {

// 127.0.0.1 itself, never the name `localhost`: a stock Debian machine names
// ::1 by it as well, and tries that first, and any account may listen on
// [::1] at one of our ports before us. Given as an address, it takes no name
// lookup.
inline constexpr auto Address = "127.0.0.1";

} // namespace kestovan::loopback
