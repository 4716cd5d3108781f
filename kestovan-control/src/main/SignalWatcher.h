// Turns the terminate and interrupt signals into an event on the event thread,
// where the quit sequence can run like any request.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <initializer_list>
#include <memory>

namespace kestovan::control {

class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    // One watcher per program: the signal handler writes to its pipe.
    explicit SignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestovan::control
