// The channel to the administration application: the client connection that
// the supervisor dials at start, and its own listener, on which the application
// reconnects. Requests are read alike on both; answers go back on the
// connection that asked, while unasked status messages go to every open one.
#pragma once

#include "common/Frames.h"
#include "communication/Connection.h"
#include "platform/OwnUserGate.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <functional>

namespace kestovan::control {

class StatusChannel : public QObject
{
    Q_OBJECT

public:
    // `allActive` tells whether every component that counts runs, for the
    // answer to a status request.
    explicit StatusChannel(std::function<bool()> allActive, QObject* parent = nullptr);

    // Binds the own listener on 127.0.0.1. Connections wait in the queue until
    // serve(), so that nobody is answered before the installation was checked.
    bool listen(quint16 port, QString* error);
    void serve();

    // Dials the administration application, announces "PENDING" and reads
    // requests from it.
    bool startClient(quint16 port, QString* error);
    // An unasked status message, to every open connection; when none takes
    // it, the failure is printed and not retried.
    void clientSend(const frames::KeywordMessage& message);
    // Says "stopped" to the client and closes the client connection.
    void stopClient();

    // An answer on one connection; write errors there are ignored.
    static void answer(Connection* connection, const frames::KeywordMessage& message);

    // Waits a little for unsent bytes on every connection, before the program ends.
    void flush();

signals:
    // A quit request came in on `origin`.
    void quitRequested(QPointer<Connection> origin);

private:
    Connection* adopt(QTcpSocket* socket);
    void acceptWaiting();
    void admit(QTcpSocket* socket);
    void handleFrame(Connection* connection, const QByteArray& frame);
    void writeClient(const frames::KeywordMessage& message, bool reportFailure);
    // So many lines of one kind are printed in a period; the others are
    // counted and reported in one line once the period is over. Each kind
    // has its own share, so that a flood of one hides none of the other.
    struct PrintQuota
    {
        QTimer period;
        int printed = 0;
        qint64 unprinted = 0;
    };
    // True while the period's share of `quota` lasts.
    static bool countedPrint(PrintQuota& quota);

    std::function<bool()> m_allActive;
    QTcpServer m_listener;
    platform::sockets::OwnUserGate m_gate;
    Connection* m_client = nullptr; // kept after it closed, to say why writes fail
    PrintQuota m_received;
    // Another user may connect as often as it likes.
    PrintQuota m_refused;
};

} // namespace kestovan::control
