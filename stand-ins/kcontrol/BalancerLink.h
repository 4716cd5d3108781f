// The server's balancer as the control process sees it: the program it starts
// with the server's settings, and the uplink on which the balancer reports
// (key, value, data) and takes commands (target, key, value, data).
#pragma once

#include "platform/OwnUserGate.h"
#include "stand-ins/kcontrol/FrameConnection.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <functional>

namespace kestovan::kcontrol {

struct BalancerStart
{
    QString serverName;
    QString id;
    int basePort = 0;
    int databasePort = 0;
    QString dataFolder;
    QByteArray serverSetup; // the "%serversetup" record
    bool sharedCluster = false;
};

class BalancerLink : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;

    BalancerLink(int uplinkPort, Log log, QObject* parent = nullptr);

    // The balancer that lies beside this program in the installation, else in
    // the same folder (the build tree); empty when there is none.
    static QString findProgram();
    static QStringList arguments(const BalancerStart& start);

    bool listen(QString* error);
    bool start(const BalancerStart& start, QString* error);
    bool running() const;
    // Asks the balancer to quit, ends it when it does not, then calls `done`.
    void stop(std::function<void()> done);

    void removeUser(const QByteArray& uid);
    // True while a balancer's uplink is open.
    bool connected() const;

signals:
    void userListReported(const QByteArray& records);
    void reported(const QByteArray& key, const QByteArray& value, const QByteArray& data);
    // The balancer has gone without being asked to: no client reaches the server.
    void ended();

private:
    void accept();
    // A connection of our own user's, taken by the gate.
    void admit(QTcpSocket* socket);
    void handle(const QByteArray& frame);
    void send(const QByteArray& key, const QByteArray& data);
    void endEarlier(const QString& program, const QStringList& args);
    void watchStop();
    void watchRunning();

    int m_port;
    Log m_log;
    QTcpServer m_server;
    platform::sockets::OwnUserGate m_gate;
    QList<QPointer<FrameConnection>> m_uplinks;
    qint64 m_pid = 0;
    QTimer m_stopTimer;
    QTimer m_runTimer;
    int m_stopTicks = 0;
    bool m_terminated = false;
    std::function<void()> m_stopped;
};

} // namespace kestovan::kcontrol
