// The kernel's System V shared-memory limits, which the database servers need.
// At every start the application checks the running kernel; when its maximum
// is too small it raises the limits that are too small, with administrator
// rights, and installs a settings file of its own so that they hold after a
// restart. A limit that is already large enough is never touched, since on
// this system the default is far larger than what the database needs.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kestovan::HandleModule {

inline constexpr quint64 RequiredShmMax = 1610612736; // bytes: 1.5 GiB
inline constexpr quint64 RequiredShmAll = 393216;     // pages of 4096 bytes: the same 1.5 GiB

// Where the limits are read and where the settings file goes. Tests point
// these into a folder of their own.
struct KernelPaths
{
    QString shmmax = QStringLiteral("/proc/sys/kernel/shmmax");
    QString shmall = QStringLiteral("/proc/sys/kernel/shmall");
    QString installed = QStringLiteral("/etc/sysctl.d/60-kestovan-server.conf");
    QString bundleFile; // empty: sysctl.conf in the Resources folder
};
KernelPaths& kernelPaths();

// Raises the limits when the running kernel's maximum is too small. Reports
// its own failures; shows nothing but the system's authorisation prompt.
void CheckSysCtl();
// True when the running kernel's maximum is at least RequiredShmMax; false
// when it is smaller or cannot be read.
bool CheckSysCtlGetValues();
// Applies and installs, with administrator rights, the lines of the bundle's
// sysctl.conf whose limit is larger than the kernel's. The outcome is not
// examined: a refused or failed attempt is repeated at the next start.
void CheckSysCtlSetValues();

// A kernel value as the system writes it: decimal, possibly larger than a
// signed 64-bit integer. Empty or unreadable text gives nothing.
std::optional<quint64> KernelNumber(const QString& text);

} // namespace kestovan::HandleModule
