// The server list with a name of 20,000 characters beside the same list with
// a short name, in one run: the list's repaint, a pass of the pointer over the
// list with the fades it starts, and a click that selects another server.
// Each case starts the program anew, so that neither inherits what the other
// has fitted already.
#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace kestovan;

namespace {

constexpr int Servers = 6;
constexpr int LongName = 20000;
constexpr int Repaints = 200;
constexpr int Passes = 5;
constexpr int FirstButtonTop = 12;
constexpr int ButtonHeight = 26;
// Any length must cost what a short name does, within the noise of a
// machine that others share.
constexpr double Factor = 3.0;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString longName()
{
    QString name;
    for (int i = 0; name.size() < LongName; ++i)
        name += QStringLiteral("Niederlassung %1 ").arg(i);
    name.truncate(LongName);
    return name;
}

void writeServers(const QString& shared, const QString& secondName)
{
    QDir().mkpath(paths::configurations());
    for (int i = 0; i < Servers; ++i) {
        const QString id = QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString name = i == 1 ? secondName : QStringLiteral("Bench server %1").arg(i);
        QFile file(QDir(paths::configurations()).filePath(id + QStringLiteral(".conf")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Ports of a range kept for trials by hand; nothing listens there.
        file.write("id:" + id.toUtf8() + "\nname:" + name.toUtf8() +
                   "\nbaseport:" + QByteArray::number(16000 + 20 * i) + "\ndatapath:" +
                   (shared + QStringLiteral("/data/") + id).toUtf8() + "\ndbversion:120000\n");
    }
}

int rowY(int server)
{
    return FirstButtonTop + ButtonHeight * (server - 1) + ButtonHeight / 2;
}

// Prints: one repaint of the list, the processor time of one pass of the
// pointer with its fades, and one click, all in milliseconds.
int child(bool withLongName, int argc, char** argv)
{
    QApplication application(argc, argv);
    QTemporaryDir shared;
    qputenv("KESTOVAN_SHARED_DIR", shared.path().toLocal8Bit());
    writeServers(shared.path(), withLongName ? longName() : QStringLiteral("Bench server 1"));
    BuilderModule::ConfigurationsFolder = paths::configurations();
    KMonitor::Registry registry;
    registry.pause = [](std::chrono::milliseconds) {};
    registry.ReadConfigurations(true);
    registry.TryKControlConnection();
    MainWindow window(registry);
    window.Open();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    Canvas* list = window.ServerListCanvas();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Repaints; ++i)
        list->repaint();
    const double repaint = static_cast<double>(timer.nsecsElapsed()) / 1e6 / Repaints;

    // Down the list and back, resting on each button long enough for its
    // fade to start, then waiting until every fade has run out.
    const auto fading = [&] {
        for (int n = 1; n <= Servers; ++n) {
            if (window.serverButton(n)->Fader().running())
                return true;
        }
        return false;
    };
    const double before = cpuSeconds();
    for (int pass = 0; pass < Passes; ++pass) {
        for (int n = 1; n <= Servers; ++n) {
            QTest::mouseMove(list, {20, rowY(n)});
            QTest::qWait(60);
        }
        QTest::mouseMove(list, {20, rowY(Servers) + ButtonHeight * 4});
        if (!QTest::qWaitFor([&] { return !fading(); }, 60000))
            return 1;
    }
    const double pass = (cpuSeconds() - before) * 1000.0 / Passes;

    // A click on the long name and one on a short one, each with the repaint
    // that shows it.
    timer.restart();
    for (const int n : {2, 3}) {
        QTest::mousePress(list, Qt::LeftButton, {}, {20, rowY(n)});
        QTest::mouseRelease(list, Qt::LeftButton, {}, {20, rowY(n)});
        window.repaint();
    }
    const double click = static_cast<double>(timer.nsecsElapsed()) / 1e6 / 2;
    if (window.SelectedServerNum() != 3)
        return 1;
    std::printf("%.3f %.3f %.3f\n", repaint, pass, click);
    return 0;
}

QList<double> run(const QString& self, const QString& mode)
{
    QProcess process;
    process.start(self, {mode});
    process.waitForFinished(600000);
    QList<double> values;
    for (const QString& v : QString::fromUtf8(process.readAllStandardOutput())
                                .trimmed()
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts))
        values.append(v.toDouble());
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        return child(QByteArray(argv[1]) == "long", argc, argv);

    QCoreApplication application(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QList<double> brief = run(self, QStringLiteral("short"));
    const QList<double> wide = run(self, QStringLiteral("long"));
    if (brief.size() != 3 || wide.size() != 3) {
        std::printf("a case failed to run\n");
        return 1;
    }
    bool ok = true;
    const char* what[] = {"repaint of the list", "pointer pass with its fades (cpu)",
                          "click selecting a server"};
    std::printf("%-36s %12s %12s %8s\n", "", "short name", "20,000 chars", "ratio");
    for (int i = 0; i < 3; ++i) {
        const double ratio = wide.at(i) / std::max(brief.at(i), 0.001);
        const bool pass = ratio < Factor;
        ok = ok && pass;
        std::printf("%-36s %9.2f ms %9.2f ms %8.2f %s\n", what[i], brief.at(i), wide.at(i), ratio,
                    pass ? "ok" : "MISSED");
    }
    std::printf("limit: %.1f times the short name\n", Factor);
    return ok ? 0 : 1;
}
