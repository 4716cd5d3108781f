#include "process/Leftovers.h"

#include "main/Console.h"
#include "platform/Clock.h"
#include "platform/Process.h"

#include <QTimer>
#include <csignal>

namespace kestovan::control {

namespace {

constexpr std::chrono::milliseconds PollInterval{100};

} // namespace

void endLeftovers(const QString& folder, const QStringList& programs, QObject* context,
                  std::function<void()> done)
{
    QList<qint64> pids;
    for (const QString& program : programs) {
        for (qint64 pid : platform::process::under(folder, program)) {
            console::out(QStringLiteral("Ending %1 (pid %2) left from an earlier run")
                             .arg(program)
                             .arg(pid));
            platform::process::signal(pid, SIGTERM);
            pids.append(pid);
        }
    }
    if (pids.isEmpty()) {
        done();
        return;
    }
    // A new component must not meet its predecessor on its port, so the sweep
    // ends only when the old ones have gone.
    const auto deadline = platform::clock().ticks() + LeftoverGrace;
    auto* timer = new QTimer(context);
    QObject::connect(
        timer, &QTimer::timeout, context, [timer, folder, pids, deadline, done = std::move(done)] {
            const bool late = platform::clock().ticks() >= deadline;
            // Read again before killing: a pid that was freed may belong to another program now.
            const QList<qint64> ours = late ? platform::process::under(folder) : QList<qint64>();
            bool remaining = false;
            for (qint64 pid : pids) {
                if (!platform::process::alive(pid))
                    continue;
                if (!late)
                    remaining = true;
                else if (ours.contains(pid))
                    platform::process::signal(pid, SIGKILL);
            }
            if (remaining)
                return;
            timer->stop();
            timer->deleteLater();
            done();
        });
    timer->start(PollInterval);
}

} // namespace kestovan::control
