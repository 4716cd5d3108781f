// The one connection to the server's control process. The balancer reports the
// user list, lock releases, the workers' mail operations and module writes and
// its own good-bye on it, and takes the control process's commands from it. It
// is opened once; after a refusal or a loss the service goes on without it.
#pragma once

#include "common/Frames.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace kestovan::balancer {

class KBalancer;

class KControl : public QObject
{
    Q_OBJECT

public:
    explicit KControl(KBalancer& service);
    ~KControl() override;

    void Connect();
    // One report: key, byte 1, value, byte 1, data, byte 0. Written while the
    // connection is being made, it waits until the connection is up.
    void Send(const QByteArray& key, const QByteArray& value, const QByteArray& data);

    // True while reports wait to leave (queued or in the socket's buffer).
    bool hasUnsent() const;
    bool failed() const;

private:
    void Connected();
    void DataAvailable();
    void Error(QAbstractSocket::SocketError error);
    void handleFrame(QByteArray frame);
    void SendTimerAction();
    // The uplink is never made again, and a new control process starts a
    // balancer of its own on these ports: once it is gone, however it went,
    // this one ends as it would on its quit.
    void lost(const QString& how);

    KBalancer& m_service;
    std::unique_ptr<QTcpSocket> m_socket;
    frames::FrameReader m_reader{frames::ModuleFrameLimit};
    QByteArray m_waiting; // reports written before the connection was up
    bool m_failed = false;
    bool m_wasConnected = false;
    std::unique_ptr<QTimer> m_sendTimer;
};

} // namespace kestovan::balancer
