#include "platform/SystemLog.h"

#include <cstdio>
#include <syslog.h>

namespace kestovan::platform::systemlog {
namespace {

std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> s;
    return s;
}

QByteArray& identity()
{
    // syslog keeps the pointer it is given, so the bytes must outlive every call.
    static QByteArray ident;
    return ident;
}

} // namespace

void open(const QString& ident)
{
    identity() = ident.toUtf8();
    openlog(identity().constData(), LOG_PID, LOG_USER);
}

void write(const QString& line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    syslog(LOG_ERR, "%s", bytes.constData());
    std::fprintf(stderr, "%s\n", bytes.constData());
}

void setSink(std::function<void(const QString&)> s)
{
    sink() = std::move(s);
}

} // namespace kestovan::platform::systemlog
