#include "desktop/convert/UuidRepair.h"

#include "common/Errors.h"
#include "desktop/convert/UuidPasses.h"
#include "desktop/core/StatusLog.h"

#include <QMutexLocker>
#include <QSet>
#include <QThread>

namespace kestovan {

namespace {

// The servers whose repair runs now, by identifier in lower case.
QMutex& runningMutex()
{
    static QMutex mutex;
    return mutex;
}
QSet<QString>& running()
{
    static QSet<QString> servers;
    return servers;
}

} // namespace

UuidRepair::UuidRepair(QString serverId, ConnectionSettings database, QString dataPath,
                       QString appDef, QObject* parent)
    : QObject(parent), m_serverId(std::move(serverId)), m_database(std::move(database)),
      m_dataPath(std::move(dataPath)), m_appDef(std::move(appDef))
{
    // The status log belongs to the event thread; lines from the worker reach it queued.
    connect(this, &UuidRepair::logLine, &StatusLog::instance(), &StatusLog::Log);
    m_progress.setListener([this] { Q_EMIT progressChanged(); });
}

UuidRepair::~UuidRepair()
{
    cancel();
    wait();
}

bool UuidRepair::start()
{
    const QString key = m_serverId.toLower();
    {
        const QMutexLocker lock(&runningMutex());
        if (m_thread || running().contains(key)) {
            StatusLog::instance().Log(QStringLiteral("A UUID repair of ") + m_serverId +
                                      QStringLiteral(" runs already"));
            return false;
        }
        running().insert(key);
    }
    m_thread.reset(QThread::create([this] { run(); }));
    // Told once the thread has ended, not from its last lines: a window that
    // closes on the news, or a caller that goes on, finds nothing of it running.
    connect(m_thread.get(), &QThread::finished, this, [this] {
        m_thread->wait();
        const QString why = failure();
        Q_EMIT finished(why.isEmpty(), why);
    });
    m_thread->start();
    return true;
}

void UuidRepair::cancel()
{
    m_cancel = true;
}

void UuidRepair::wait()
{
    if (m_thread)
        m_thread->wait();
}

bool UuidRepair::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

QString UuidRepair::failure() const
{
    const QMutexLocker lock(&m_failureMutex);
    return m_failure;
}

void UuidRepair::run()
{
    QString failure;
    try {
        UuidPasses passes(
            m_database, m_dataPath, m_appDef, m_progress,
            [this](const QString& line) { Q_EMIT logLine(line); }, &m_cancel);
        passes.finduuid();
        passes.finduuidModule();
        passes.backwardsfileuuidsearch();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty())
        Q_EMIT logLine(QStringLiteral("UUID repair of ") + m_serverId +
                       QStringLiteral(" stopped: ") + failure);
    {
        const QMutexLocker lock(&m_failureMutex);
        m_failure = failure;
    }
    {
        const QMutexLocker lock(&runningMutex());
        running().remove(m_serverId.toLower());
    }
}

} // namespace kestovan
