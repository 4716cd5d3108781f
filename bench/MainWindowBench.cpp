// Start-up, memory and idle load of the main window, and the status log under
// many rows. Run without arguments, it starts itself once per measurement, so
// that every start-up is a new process:
//
//   empty   an empty Qt window, shown and painted once
//   window  25 configured servers read, the reconnect sweep, the main window
//           built, opened, shown and painted once
//   idle    the window as above, then the processor time it uses while idle
//   rows    the window as above, then 100,000 log rows and the time an event
//           waits behind them
#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

using namespace kestovan;

namespace {

constexpr int Servers = 25;
constexpr int Runs = 7;
constexpr int LogRows = 100000;
// Compared with a ratio, not a time: the window's start-up less its pauses, divided by the empty
// window's.
constexpr double StartupFactor = 3.0;
constexpr double MemoryLimitMiB = 80;
constexpr double IdleLimitPercent = 1.0;
constexpr qint64 ResponseLimitMs = 100;
// With the limit of 1 percent, these 10 s leave the idle window less than 0.1 s of processor time.
constexpr auto IdleWatch = std::chrono::seconds(10);

// Started at the top of main(), so a child's figure includes building QApplication but not the
// loading of the program before main().
QElapsedTimer sinceStart;

double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the peak resident size in kB after the six characters of the label:
        // "VmHWM:  51200 kB" gives 50.0 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// User and system time of the whole process since it began, all threads together; use the
// difference of two calls.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reports the time of the first paint of `widget`'s window.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(std::function<void()> then) : m_then(std::move(then)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // The filter sees the event before the widget does, so the callback is queued to run
            // after the painting instead of ahead of it. Later paints are ignored, and returning
            // false lets the paint through.
            QTimer::singleShot(0, this, m_then);
        }
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_done = false;
};

void writeServers(const QString& shared)
{
    QDir().mkpath(paths::configurations());
    for (int i = 0; i < Servers; ++i) {
        // The ids run from B000 to B024, and the base ports from 30000 to 30480 in steps of 20.
        const QString id = QStringLiteral("B%1").arg(i, 3, 10, QLatin1Char('0'));
        QFile file(QDir(paths::configurations()).filePath(id + QStringLiteral(".conf")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("id:" + id.toUtf8() + "\nname:Bench server " + QByteArray::number(i) +
                   "\nbaseport:" + QByteArray::number(30000 + 20 * i) + "\ndatapath:" +
                   (shared + QStringLiteral("/data/") + id).toUtf8() + "\ndbversion:120000\n");
    }
}

int child(const QString& mode, int argc, char** argv)
{
    QApplication application(argc, argv);
    if (mode == QLatin1String("empty")) {
        QWidget window;
        window.resize(750, 600);
        FirstPaint painted([] {
            std::printf("%lld\n", static_cast<long long>(sinceStart.nsecsElapsed() / 1000));
            QCoreApplication::exit(0);
        });
        window.installEventFilter(&painted);
        window.show();
        return QApplication::exec();
    }

    QTemporaryDir shared;
    // Set before this process first asks for paths::configurations(). The temporary folder lives
    // until child() returns, so the files stay in place while the window runs.
    qputenv("KESTOVAN_SHARED_DIR", shared.path().toLocal8Bit());
    writeServers(shared.path());
    BuilderModule::ConfigurationsFolder = paths::configurations();
    KMonitor::Registry registry;
    // The pauses that the reconnect sweep makes by design are counted apart.
    std::chrono::milliseconds paused{0};
    const auto sleep = registry.pause;
    // The sweep still really sleeps, so its pauses are part of the measured start-up and main()
    // subtracts them. What is added up is the time asked for; any oversleeping stays in the
    // start-up figure.
    registry.pause = [&](std::chrono::milliseconds ms) {
        paused += ms;
        sleep(ms);
    };
    registry.ReadConfigurations(true);
    registry.TryKControlConnection();
    MainWindow window(registry);
    window.Open();
    std::unique_ptr<FirstPaint> painted;
    painted = std::make_unique<FirstPaint>([&] {
        const long long us = sinceStart.nsecsElapsed() / 1000;
        if (mode == QLatin1String("window")) {
            std::printf("%lld %.1f %lld\n", us, peakMiB(), static_cast<long long>(paused.count()));
            QCoreApplication::exit(0);
        } else if (mode == QLatin1String("idle")) {
            // Two seconds let the work that follows the first paint settle before the processor
            // time is read.
            QTimer::singleShot(std::chrono::seconds(2), [] {
                const double before = cpuSeconds();
                QTimer::singleShot(IdleWatch, [before] {
                    const double used = cpuSeconds() - before;
                    // Percent of one processor: 0.05 s used in the 10 s watch prints 0.500.
                    std::printf("%.3f\n",
                                100.0 * used / std::chrono::duration<double>(IdleWatch).count());
                    QCoreApplication::exit(0);
                });
            });
        } else {
            QElapsedTimer rows;
            rows.start();
            for (int i = 0; i < LogRows; ++i)
                StatusLog::instance().Log(QStringLiteral("Bench row ") + QString::number(i));
            const qint64 logged = rows.elapsed();
            // Started after the last row, so the time spent in the loop above counts as logged,
            // and waited holds just what the event loop does before it reaches the zero timer. The
            // lambda copies the running clock with its start time.
            QElapsedTimer wait;
            wait.start();
            QTimer::singleShot(0, [&window, logged, wait] {
                const qint64 waited = wait.elapsed();
                QElapsedTimer paint;
                paint.start();
                // repaint() paints before it returns, so this one figure covers the painting
                // before and after the triangle's action.
                window.repaint();
                window.DisclosureTriangle1_Action();
                window.repaint();
                std::printf("%lld %lld %lld %.1f\n", static_cast<long long>(logged),
                            static_cast<long long>(waited), static_cast<long long>(paint.elapsed()),
                            peakMiB());
                QCoreApplication::exit(0);
            });
        }
    });
    // Installed before show(), or the first paint could be missed. It watches the content widget,
    // not the window itself.
    window.content()->installEventFilter(painted.get());
    window.show();
    return QApplication::exec();
}

QString run(const QString& self, const QString& mode)
{
    QProcess process;
    process.start(self, {mode});
    // The idle run alone takes at least 12 s, 2 to settle and 10 to watch; a longer IdleWatch must
    // still fit into these two minutes.
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Sorts its own copy, so the caller's order is kept. Seven values give the one at index 3; an even
// count gives the upper of the middle two.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any Qt application object is made, as the children measure their first paint
    // from here.
    sinceStart.start();
    if (argc > 1)
        return child(QString::fromLocal8Bit(argv[1]), argc, argv);

    QCoreApplication application(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QList<double> empty;
    QList<double> window;
    QList<double> memory;
    QList<double> pauses;
    // Empty and main window take turns, so that a slow stretch of the machine falls on both sides
    // of the ratio.
    for (int i = 0; i < Runs; ++i) {
        empty.append(run(self, QStringLiteral("empty")).toDouble() / 1000.0);
        // The fields are microseconds, peak MiB and paused milliseconds: "250000 61.5 40" gives
        // 250 ms, 61.5 MiB and 40 ms.
        const QStringList w = run(self, QStringLiteral("window")).split(QLatin1Char(' '));
        window.append(w.value(0).toDouble() / 1000.0);
        memory.append(w.value(1).toDouble());
        pauses.append(w.value(2).toDouble());
    }
    const double emptyMs = median(empty);
    const double windowMs = median(window);
    const double pausedMs = median(pauses);
    // The worst run counts for memory, where the times use the median. Runs must stay above zero,
    // since the result is dereferenced.
    const double peak = *std::max_element(memory.begin(), memory.end());
    const double idle = run(self, QStringLiteral("idle")).toDouble();
    const QStringList rows = run(self, QStringLiteral("rows")).split(QLatin1Char(' '));

    bool ok = true;
    auto report = [&](const char* what, double value, const char* unit, double limit) {
        // A value equal to its limit misses it, and one miss keeps ok false to the end. The
        // figures printed without report() do not affect the exit code.
        const bool pass = value < limit;
        ok = ok && pass;
        std::printf("%-46s %10.1f %-4s (limit %.1f) %s\n", what, value, unit, limit,
                    pass ? "ok" : "MISSED");
    };
    std::printf("empty Qt window, first paint (median of %d)   %10.1f ms\n", Runs, emptyMs);
    std::printf("main window, %d servers, first paint          %10.1f ms\n", Servers, windowMs);
    std::printf("pauses of the reconnect sweep                  %10.1f ms\n", pausedMs);
    // With medians of 250 ms for the window, 40 ms of pauses and 90 ms for the empty window this
    // gives 210 / 90, about 2.3, which is within the factor.
    report("start-up beyond its pauses / empty window", (windowMs - pausedMs) / emptyMs, "x",
           StartupFactor);
    report("peak memory at first paint", peak, "MiB", MemoryLimitMiB);
    report("idle processor use", idle, "%", IdleLimitPercent);
    std::printf("%d log rows added in                       %10s ms\n", LogRows,
                qPrintable(rows.value(0)));
    report("event waiting behind them", rows.value(1).toDouble(), "ms", ResponseLimitMs);
    report("repaint and tall window with them", rows.value(2).toDouble(), "ms", ResponseLimitMs);
    report("peak memory with them", rows.value(3).toDouble(), "MiB", MemoryLimitMiB);
    return ok ? 0 : 1;
}
