// SIGTERM and SIGINT as a Qt signal on the event thread, so that the control
// process stops its balancer and its cluster before it ends.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace kestovan::kcontrol {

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

} // namespace kestovan::kcontrol
