#include "desktop/core/HandleModule.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "platform/Clock.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestovan::HandleModule {
namespace {

// A machine without a system log (a container, a minimal installation) would
// lose the report: it goes to the application's own log as well, where the
// administrator finds the installation's other entries. Nothing is created
// outside an installation's shared data root.
void appendToApplicationLog(const QString& line)
{
    if (!QFileInfo(paths::root()).isDir() || !QDir().mkpath(paths::logs()))
        return;
    appendToFile(paths::logs() + QStringLiteral("/KestovanServer.txt"),
                 (line + QLatin1Char('\n')).toUtf8(), nullptr);
}

} // namespace

int ErrorType(const std::exception_ptr& error)
{
    if (!error)
        return static_cast<int>(ErrorKind::Other);
    return static_cast<int>(kindOf(error));
}

QString MakeErrorCode(int kind)
{
    return makeErrorCode(kind, OSVersion);
}

void HandleException(const std::exception_ptr& error, const QString& place, const QString& text)
{
    // A failure while reporting is reported once more under the handler's own
    // place; a failure of that report is dropped, so this never recurses.
    static thread_local int depth = 0;
    if (depth > 1)
        return;
    ++depth;
    try {
        const QDateTime now = platform::clock().now();
        const int kind = error ? ErrorType(error) : static_cast<int>(ErrorKind::NoException);
        const QString code = place + QLatin1Char('.') + MakeErrorCode(kind);
        const QString line = QStringLiteral("[Kestovan Error ") + code + QStringLiteral("] ") +
                             errorReportBody(text, now, QStringLiteral("Kestovan"));
        platform::systemlog::write(line);
        appendToApplicationLog(line);
    } catch (...) {
        HandleException(std::current_exception(), QStringLiteral("HandleModule.HandleException"));
    }
    --depth;
}

} // namespace kestovan::HandleModule
