// Facts about the machine and the user that the programs report or compare.
#pragma once

#include <QString>

namespace kestovan::platform {

// The operating system's name and release, for the first line of a log.
QString osName();
// The two-digit system generation that ends every error code. The codes were
// defined for one vendor's numbering; a system without that numbering has 0.
int osVersionCode();
// The name of the user running this program.
QString userName();
// The owner's name of a file or folder; empty when it cannot be read.
QString ownerName(const QString& path);

} // namespace kestovan::platform
