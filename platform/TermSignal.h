// SIGTERM and SIGINT as a Qt signal on the event thread, so that a program
// ends by its own road (a stand-in control process stops its balancer and its
// cluster, a stand-in worker cuts off a client it has not answered in full)
// instead of the default death, which leaves its connections to close as if
// all had been said.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace kestovan::platform {

class TermSignal : public QObject
{
    Q_OBJECT

public:
    explicit TermSignal(QObject* parent = nullptr);
    ~TermSignal() override;

signals:
    void received();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestovan::platform
