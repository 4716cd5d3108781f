#include "communication/StatusMessages.h"

namespace kestovan::control {

frames::KeywordMessage statusMessage(SupervisorStatus status)
{
    const char* value = "";
    switch (status) {
    case SupervisorStatus::Pending:
        value = "PENDING";
        break;
    case SupervisorStatus::Active:
        value = "ACTIVE";
        break;
    case SupervisorStatus::Closing:
        value = "closing";
        break;
    case SupervisorStatus::Stopped:
        value = "stopped";
        break;
    }
    return {QByteArrayLiteral("Status"), QByteArray(value)};
}

frames::KeywordMessage componentMissing(const QByteArray& token)
{
    return {QByteArrayLiteral("kCE"), token};
}

frames::KeywordMessage processError(const QByteArray& name)
{
    return {QByteArrayLiteral("kPE"), name};
}

} // namespace kestovan::control
