#include "desktop/core/HandleModule.h"

#include "platform/Clock.h"
#include "platform/SystemLog.h"

namespace kestovan::HandleModule {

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
        platform::systemlog::write(QStringLiteral("[Kestovan Error ") + code +
                                   QStringLiteral("] ") +
                                   errorReportBody(text, now, QStringLiteral("Kestovan")));
    } catch (...) {
        HandleException(std::current_exception(), QStringLiteral("HandleModule.HandleException"));
    }
    --depth;
}

} // namespace kestovan::HandleModule
