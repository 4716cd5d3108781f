#include "desktop/monitor/dbModule.h"

#include "common/Errors.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"

namespace kestovan::dbModule {
namespace {

constexpr QChar RecordSeparator(2);

KMonitor::Registry& registry()
{
    KMonitor::Registry* current = KMonitor::Registry::instance();
    if (!current)
        throw Error(ErrorKind::NilObject, QStringLiteral("KMonitor"));
    return *current;
}

} // namespace

void ReadPrefs(const QString& serverId, const QString& record)
{
    KMonitor::Registry& monitor = registry();
    const qint64 n = monitor.ServerNum(serverId);
    if (n == 0)
        return;
    monitor.existingServer(n).Send(Keyword::ReadPref, record);
}

bool WritePrefs(const QString& serverId, const QString& record, const QString& data, bool flag)
{
    KMonitor::Registry& monitor = registry();
    const qint64 n = monitor.ServerNum(serverId);
    if (n == 0)
        return false;
    if (record.contains(RecordSeparator) || data.contains(RecordSeparator)) {
        // The receiver cuts the value at every byte 2: the record would be
        // stored cut short, or under another name.
        StatusLog::instance().Log(QStringLiteral("dbModule.WritePrefs: ") + record +
                                  QStringLiteral(" enthält das Byte 2 und wird nicht gesendet."));
        return false;
    }
    try {
        const QString value =
            record + RecordSeparator + data + RecordSeparator + BuilderModule::ConvertBool(flag);
        KMonitor::ServerClass& entry = monitor.existingServer(n);
        const bool sent = entry.Send(Keyword::WritePref, value);
        entry.LogError(QStringLiteral("dbModule.WritePrefs"), 0, Keyword::WritePref, value, 0);
        return sent;
    } catch (...) {
        StatusLog::instance().Log(QStringLiteral("dbModule.WritePrefs exception!!! Server(") +
                                  QString::number(n) + QStringLiteral(").Send NIL?"));
    }
    return false;
}

} // namespace kestovan::dbModule
