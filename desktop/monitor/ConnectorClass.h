// One control connection between the application and a control process
// (KControl or kestovan-control), carrying KeywordMessage frames both ways.
// A Connector listens on 127.0.0.1 for the one process that its entry has just
// launched; a Reconnector connects to a process that already runs. Both find
// their entry again by its index, never by a reference, because the registry
// is rebuilt whenever the configurations are read.
#pragma once

#include "common/Frames.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <memory>

namespace kestovan::KMonitor {

class Registry;
class RestoreRestartTimerClass;

class ConnectorClass : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        Connector,
        Reconnector,
    };

    // The codes the error handler tells apart.
    static constexpr int ConnectionLost = 102;
    static constexpr int Unreachable = 103;
    static constexpr int InvalidArgument = 22;
    // Other socket errors are reported as this plus the socket layer's number.
    static constexpr int OtherErrorBase = 200;

    ConnectorClass(Registry& registry, Role role, qint64 serverNum, quint16 port,
                   QObject* parent = nullptr);
    ~ConnectorClass() override;

    qint64 ServerNum;
    const bool Reconnector;
    // The stop that a restore waits for went out on this connection: only
    // the stop report that comes back on it is answered with the restore.
    bool CarriesRestore = false;
    // The restart after a restore; replaced by every "kBAC" on this socket.
    std::unique_ptr<RestoreRestartTimerClass> RestoreRestartTimer;

    quint16 Port() const { return m_port; }
    // "Reconnector" or "Connector", for log lines.
    QString kindWord() const;

    // Connector: waits on 127.0.0.1 for one incoming connection.
    bool Listen(QString* error);
    // Reconnector: connects to 127.0.0.1; the outcome arrives as an event.
    void Connect();
    // Reconnector: connects and waits; true when connected. A refusal raises
    // no error event, so that a probe leaves the entry's status alone.
    bool ConnectNow(std::chrono::milliseconds timeout);
    bool IsConnected() const;
    // The connection was made and the peer has closed its end, whether or not
    // the event loop has read that yet.
    bool PeerHasLeft() const;

    // Writes one frame; true when the socket had a connection. A Reconnector
    // that is still connecting keeps the frame and sends it once connected.
    bool Send(const QString& keyword, const QString& value);
    // The status request to the supervisor.
    void getStatus();

    // Drops pending data and ends the connection; no error event follows.
    void Disconnect();
    // Ends the connection and stops listening.
    void Close();
    // Detaches the socket from the registry before it is released: no event
    // of it reaches an entry any more, and its restart timer stops.
    void retire();

    // Runs the incoming-message handler on bytes as if they had arrived.
    void receive(const QByteArray& bytes);

private:
    // Whether an incoming connection comes from a process that may make it,
    // as the system's socket tables show.
    bool fromControlProcess(const QTcpSocket& socket) const;
    void adopt(QTcpSocket* socket);
    void Event_Connected();
    void Event_Error(int code);
    void supervisorConnectionLost();
    void Event_DataAvailable();
    void wire();
    int codeOf(QAbstractSocket::SocketError error) const;

    Registry& m_registry;
    quint16 m_port;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    frames::FrameReader m_buffer;
    bool m_retired = false;
};

} // namespace kestovan::KMonitor
