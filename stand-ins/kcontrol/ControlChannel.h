// The control channel towards the administration application: the connection
// that the control process opens to the application's listener (base port + 2)
// and the connections that the application opens to the control process (base
// port + 3), which it serves for as long as it runs. Every new connection is
// greeted with the process id and the user list.
#pragma once

#include "common/Frames.h"
#include "platform/OwnUserGate.h"
#include "stand-ins/kcontrol/FrameConnection.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <functional>

namespace kestovan::kcontrol {

class ControlChannel : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;
    using Peer = QPointer<FrameConnection>;

    ControlChannel(int basePort, Log log, QObject* parent = nullptr);

    bool listen(QString* error);
    void connectToApplication();

    // To one connection; to every connection when that one has gone. A keyword
    // or value holding a frame byte is refused, never sent. True when a
    // connection took it.
    bool send(const Peer& peer, const QByteArray& keyword, const QByteArray& value);
    bool broadcast(const QByteArray& keyword, const QByteArray& value);
    void flush();

signals:
    void opened(const kestovan::kcontrol::ControlChannel::Peer& peer);
    void messageReceived(const kestovan::kcontrol::ControlChannel::Peer& peer,
                         const kestovan::frames::KeywordMessage& message);

private:
    void adopt(QTcpSocket* socket, const QString& kind, quint16 port);
    bool writeTo(FrameConnection* connection, const QByteArray& frame);
    static bool framable(const QByteArray& text);

    int m_basePort;
    Log m_log;
    QTcpServer m_server;
    platform::sockets::OwnUserGate m_gate;
    QList<Peer> m_connections;
};

} // namespace kestovan::kcontrol
