#include "desktop/monitor/Status.h"

namespace kestovan::KMonitor {

QString statusWord(Status status)
{
    switch (status) {
    case Status::Pending:
        return QStringLiteral("PENDING");
    case Status::Active:
        return QStringLiteral("ACTIVE");
    case Status::Closing:
        return QStringLiteral("CLOSING");
    case Status::Stopped:
        return QStringLiteral("STOPPED");
    case Status::None:
        break;
    }
    return {};
}

QString supervisorWord(Status status)
{
    switch (status) {
    case Status::Closing:
        return QStringLiteral("closing");
    case Status::Stopped:
    case Status::None:
        return QStringLiteral("stopped");
    default:
        return statusWord(status);
    }
}

} // namespace kestovan::KMonitor
