#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <algorithm>
#include <gtest/gtest.h>

namespace kestovan::test {

SharedFolder::SharedFolder()
    : m_previous(qgetenv("KESTOVAN_SHARED_DIR")),
      m_hadPrevious(qEnvironmentVariableIsSet("KESTOVAN_SHARED_DIR"))
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "no temporary folder";
    qputenv("KESTOVAN_SHARED_DIR", m_dir.path().toUtf8());
}

SharedFolder::~SharedFolder()
{
    if (m_hadPrevious)
        qputenv("KESTOVAN_SHARED_DIR", m_previous);
    else
        qunsetenv("KESTOVAN_SHARED_DIR");
}

ManualClock::ManualClock()
    : m_now(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
      m_ticks(std::chrono::steady_clock::now())
{
    platform::setClock(this);
}

ManualClock::~ManualClock()
{
    platform::setClock(nullptr);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_ticks += by;
    m_now = m_now.addMSecs(by.count());
}

quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// The first port that the kernel hands out on its own, to outgoing connections
// and to listeners on port 0. Blocks stay below it, so that no connection of a
// test running beside ours takes a port of the block after it was probed.
static int ephemeralStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    bool ok = false;
    int first = 0;
    if (range.open(QIODevice::ReadOnly))
        first = QString::fromLatin1(range.readAll())
                    .simplified()
                    .section(QLatin1Char(' '), 0, 0)
                    .toInt(&ok);
    return ok && first > 0 ? first : 60000;
}

quint16 freePortBlock(int count)
{
    constexpr int Lowest = 20000;
    const int highest = std::max(Lowest + count + 1, std::min(60000, ephemeralStart()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto first =
            static_cast<quint16>(QRandomGenerator::global()->bounded(Lowest, highest - count));
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::Any, static_cast<quint16>(first + i));
        }
        if (free)
            return first;
    }
    ADD_FAILURE() << "no block of " << count << " free ports";
    return 0;
}

QString builtProgram(const QString& name)
{
    const QString bin = qEnvironmentVariable("KESTOVAN_BIN_DIR");
    QString inBin = QDir(bin).filePath(name);
    if (QFileInfo::exists(inBin))
        return inBin;
    return QDir(QDir(bin).filePath(QStringLiteral("../tests"))).filePath(name);
}

QString resourcesFolder()
{
    QString set = qEnvironmentVariable("KESTOVAN_RESOURCES_DIR");
    if (!set.isEmpty())
        return set;
    // The bundle keeps Resources beside bin/.
    return QDir::cleanPath(qEnvironmentVariable("KESTOVAN_BIN_DIR") +
                           QStringLiteral("/../Resources"));
}

} // namespace kestovan::test
