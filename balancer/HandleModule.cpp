#include "balancer/HandleModule.h"

#include "common/LogFile.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace kestovan::balancer::HandleModule {
namespace {

struct ServiceLog
{
    QString folder;
    std::optional<LogFile> file;
    bool systemInfoLogged = false;
};

ServiceLog& serviceLog()
{
    static ServiceLog log;
    return log;
}

} // namespace

void setLogsFolder(const QString& folder)
{
    ServiceLog& log = serviceLog();
    log.folder = folder;
    log.systemInfoLogged = false;
    log.file.reset();
    if (!folder.isEmpty())
        log.file.emplace(QDir(folder).filePath(QLatin1String(ServiceLogName)), ServiceLogKeepBytes);
}

QString logsFolder()
{
    return serviceLog().folder;
}

void LogError(const QString& place, qint64 code, const QString& message)
{
    ServiceLog& log = serviceLog();
    if (!log.file)
        return;
    if (!log.systemInfoLogged) {
        log.systemInfoLogged = true;
        LogError(QStringLiteral("System"), 0, platform::osName());
    }
    log.file->append(logLine(platform::clock().now(), place, code, 0, message));
}

int ErrorType(const std::exception_ptr& error)
{
    return static_cast<int>(kindOf(error, true));
}

int OSVersion()
{
    return platform::osVersionCode();
}

QString MakeErrorCode(int kind)
{
    return makeErrorCode(kind, OSVersion());
}

void HandleException(const std::exception_ptr& error, const QString& place, const QString& message)
{
    // A failure while reporting is reported once under the handler's own place;
    // a failure of that report is dropped, so this never recurses further.
    static int depth = 0;
    if (depth > 1)
        return;
    ++depth;
    try {
        const QDateTime now = platform::clock().now();
        const int kind = error ? ErrorType(error) : static_cast<int>(ErrorKind::NoException);
        const QString code = place + QLatin1Char('.') + MakeErrorCode(kind);
        const QString body = errorReportBody(message, now, QStringLiteral("KBalancer"));
        platform::systemlog::write(QStringLiteral("[KBalancer Error ") + code +
                                   QStringLiteral("] ") + body);
        LogError(code, 1, body);
    } catch (...) {
        HandleException(std::current_exception(), QStringLiteral("HandleModule.HandleException"));
    }
    --depth;
}

QString MaskPath(const QString& path)
{
    if (path.contains(QLatin1Char(' ')))
        return QLatin1Char('"') + path + QLatin1Char('"');
    return path;
}

QString ComponentItem(const QString& componentsFolder, const QString& name)
{
    if (componentsFolder.isEmpty())
        return {};
    const QFileInfo item(QDir(QDir(componentsFolder).filePath(name)).filePath(name));
    if (!item.isFile())
        return {};
    return item.absoluteFilePath();
}

} // namespace kestovan::balancer::HandleModule

namespace kestovan::balancer {

QString errorText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace kestovan::balancer
