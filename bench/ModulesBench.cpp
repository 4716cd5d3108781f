// Reading, converting and saving module files with wide levels, and opening
// the widest in the module editor. Run without arguments, it writes the
// modules into a temporary folder and starts itself once per measurement, so
// that each peak of memory belongs to one file; the store's steps are measured
// in three processes per module, the modules taking turns:
//
//   store FILE SMALL
//                reads the module, converts it to the text form and to JSON,
//                and saves it, five times; prints the best times and the peak
//                memory that the work added (after the same work on the small
//                module, so that what the libraries set up once is not counted)
//   keys FILE    reads a module of one wide level five times and prints the
//                best time; the level's keys are random in one module and
//                chosen to share one hash of the kind a table without a
//                secret seed would use in the other
//   list FOLDER  lists the folder's modules as the Modules page does each
//                time it shows, five times; prints the best time and the peak
//                memory that the listing added
//   editor FILE  opens the module in the editor window and times it to its
//                first paint, then opens its widest group, moves the first
//                item down with Ctrl+Down, removes an item and pastes it back
//                (it goes last), each to the next paint
//
// Run it under a display server: the editor's figures include painting.
#include "desktop/modules/ModuleManager.h"
#include "desktop/preferences/ModuleFiles.h"
#include "desktop/store/DataModule.h"
#include "desktop/ui/controls/Button.h"
#include "platform/Memory.h"
#include "tests/support/CollidingKeys.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>

using namespace kestovan;

namespace {

constexpr int Runs = 5;
// Processes per module for reading, converting and saving.
constexpr int StorePasses = 3;
constexpr double TimeFactorLimit = 11;    // for ten times the entries
constexpr double MemoryFactorLimit = 10;  // peak memory added over the file's size
constexpr double EditorOpenLimitMs = 500; // the 10 MB module in the editor
constexpr double EditLimitMs = 50;        // one change in its group of 60,000 items
constexpr int BigEntries = 60000;
// Keys chosen to collide against random ones of the same length.
constexpr int KeyedEntries = 40000;
constexpr double CollidingKeysLimit = 2; // read time, colliding / random keys
constexpr qint64 BigFileBytes = 10 * 1000 * 1000;
// The Modules page lists every module of the folder each time it shows:
// the time per MB of the folder's module files.
constexpr double ListMsPerMBLimit = 20;
constexpr double ListMemoryFactorLimit = 2; // peak memory added over the largest file

struct Module
{
    const char* file;
    int entries;
};
const Module Modules[] = {
    {"wide-1000.json", 1000},
    {"wide-10000.json", 10000},
    {"wide-100000.json", 100000},
    {"big.json", BigEntries},
};

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field)))
                .trimmed()
                .split(' ')
                .first()
                .toLongLong();
    }
    return 0;
}

// A module as the designers lay it out: its settings and information, then
// a list group with `entries` items, each with localized names and a few
// fields. The big module pads each item's note so that the file reaches 10 MB.
QByteArray moduleText(int entries, int noteLength)
{
    const QByteArray note(noteLength, 'n');
    QByteArray text = R"({"app":{"sysversion":"8"},"minfo":{"name":"Bench","protected":"false"},)"
                      R"("list":{)";
    for (int i = 1; i <= entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i > 1)
            text += ',';
        text += "\"" + n + R"(":{"name":{"de":"Liste )" + n + R"(","en":"List )" + n +
                R"("},"id":)" + n + R"(,"table":"t)" + n + R"(","visible":true,"width":12.5,)" +
                R"("note":")" + note + R"(","cols":[1,2,3]})";
    }
    text += "}}";
    return text;
}

bool writeModule(const QString& path, int entries)
{
    QByteArray text = moduleText(entries, 0);
    if (entries == BigEntries) {
        // Pad the notes so that the whole file is 10 MB.
        const qint64 perEntry = (BigFileBytes - text.size()) / entries;
        text = moduleText(entries, static_cast<int>(perEntry));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// store FILE: best times of reading, converting and saving, and the peak of
// memory that each step added above what the program held before it (the
// peak only grows, so the first run's steps are read one after the other).
int storeChild(const QString& path, const QString& warmUp)
{
    // A small module first, so that what the libraries set up once for reading
    // and writing files is held before the measurement starts.
    const QFileInfo small(warmUp);
    int warmError = 0;
    if (const auto tree = DataModule::ReadJSONModule(small.path(), small.fileName(), warmError)) {
        tree->GetDef();
        tree->GetJSONText();
        DataModule::SaveModule(small.path(), QStringLiteral("saved-") + small.fileName(), *tree);
    }
    const QFileInfo info(path);
    const qint64 before = statusKiB("VmRSS:");
    double times[3] = {1e9, 1e9, 1e9};
    double peaks[3] = {0, 0, 0};
    for (int run = 0; run < Runs; ++run) {
        const auto step = [&](int i, QElapsedTimer& timer) {
            times[i] = std::min(times[i], static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (run == 0)
                peaks[i] = static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
            timer.restart();
        };
        QElapsedTimer timer;
        timer.start();
        int error = 0;
        const auto tree = DataModule::ReadJSONModule(info.path(), info.fileName(), error);
        if (!tree)
            return 1;
        step(0, timer);
        // Two conversions, one after the other.
        if (tree->GetDef().isEmpty())
            return 1;
        if (tree->GetJSONText().empty())
            return 1;
        step(1, timer);
        if (!DataModule::SaveModule(info.path(), QStringLiteral("saved-") + info.fileName(), *tree))
            return 1;
        step(2, timer);
    }
    const double peak = static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
    std::printf("%.3f %.3f %.3f %.2f %.2f %.2f %.2f\n", times[0], times[1], times[2], peaks[0],
                peaks[1], peaks[2], peak);
    return 0;
}

// keys FILE: the best time of reading the module.
int keysChild(const QString& path)
{
    const QFileInfo info(path);
    double best = 1e9;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        int error = 0;
        if (!DataModule::ReadJSONModule(info.path(), info.fileName(), error))
            return 1;
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%.3f\n", best);
    return 0;
}

// list FOLDER: the best time of listing the folder's modules, and the peak of
// memory that the listing added.
int listChild(const QString& folder)
{
    const qint64 before = statusKiB("VmHWM:");
    double best = 1e9;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<ModuleFiles::Module> modules = ModuleFiles::list(folder);
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (std::any_of(modules.cbegin(), modules.cend(),
                        [](const ModuleFiles::Module& module) { return module.broken; }))
            return 1;
    }
    std::printf("%.3f %.1f\n", best, static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0);
    return 0;
}

// Runs a step, then waits for the next paint of the list and gives the time.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget* viewport) { viewport->installEventFilter(this); }

    double time(const std::function<void()>& step)
    {
        m_painted = false;
        QElapsedTimer timer;
        timer.start();
        step();
        waitForPaint();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    void waitForPaint()
    {
        while (!m_painted)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    bool m_painted = false;
};

// The paths of the rows shown, top down.
QStringList shownPaths(QTreeWidget* list)
{
    QStringList paths;
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        paths << (*it)->text(3);
    return paths;
}

int editorChild(const QString& path, int argc, char** argv)
{
    QApplication application(argc, argv);
    const QFileInfo info(path);
    // The clock runs from the modules page's request to the first paint.
    QElapsedTimer timer;
    timer.start();
    ModuleManager* window = ModuleManager::Open(info.path(), info.fileName());
    if (!window)
        return 1;
    auto* list = window->findChild<QTreeWidget*>(QStringLiteral("ObjectList"));
    PaintClock clock(list->viewport());
    clock.waitForPaint();
    const double opened = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    const auto row = [&](const QString& wanted) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(list); *it; ++it) {
            if ((*it)->text(3) == wanted)
                return *it;
        }
        return nullptr;
    };
    QTreeWidgetItem* group = row(QStringLiteral("list"));
    if (!group)
        return 1;
    const double expand = clock.time([&] { group->setExpanded(true); });
    list->setCurrentItem(row(QStringLiteral("list.1")));
    const double move = clock.time([&] {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
        QApplication::sendEvent(list, &down);
    });
    QStringList paths = shownPaths(list);
    const qsizetype at = paths.indexOf(QStringLiteral("list"));
    bool done =
        window->SelectedPath() == QLatin1String("list.1") &&
        paths.mid(at + 1, 2) == QStringList{QStringLiteral("list.2"), QStringLiteral("list.1")};

    // The buttons' Action, as a click gives it.
    const auto press = [&](const char* name) {
        if (auto* button = window->findChild<Button*>(QLatin1String(name)))
            emit button->Action();
    };
    const QString middle = QStringLiteral("list.%1").arg(group->childCount() / 2);
    list->clearSelection();
    list->setCurrentItem(row(middle));
    press("CopyBut");
    const double remove = clock.time([&] { press("DeleteBut"); });
    done = done && !row(middle);
    const double paste = clock.time([&] { press("PasteBut"); });
    paths = shownPaths(list);
    done = done && paths.last() == middle;
    std::printf("%.1f %.1f %.1f %.1f %.1f %d %.1f\n", opened, expand, move, remove, paste,
                done ? 1 : 0, static_cast<double>(statusKiB("VmHWM:")) / 1024.0);
    // Deleted rather than closed: closing a changed window would ask.
    delete window;
    return 0;
}

QStringList run(const QString& self, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, arguments);
    process.waitForFinished(600000);
    if (process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u' ');
}

} // namespace

int main(int argc, char** argv)
{
    // The memory policy the application starts with, so that the figures
    // are what the application holds.
    platform::mapLargeBlocksApart();
    if (argc > 3 && qstrcmp(argv[1], "store") == 0) {
        QCoreApplication application(argc, argv);
        return storeChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc > 2 && qstrcmp(argv[1], "keys") == 0) {
        QCoreApplication application(argc, argv);
        return keysChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 2 && qstrcmp(argv[1], "list") == 0) {
        QCoreApplication application(argc, argv);
        return listChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 2 && qstrcmp(argv[1], "editor") == 0)
        return editorChild(QString::fromLocal8Bit(argv[2]), argc, argv);

    QCoreApplication application(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir folder;
    bool ok = true;
    std::printf("%-17s %7s %6s %8s %8s %8s %23s %8s\n", "module", "entries", "MB", "read",
                "convert", "save", "peak MiB read/conv/save", "peak/file");
    const QString warmUp = QDir(folder.path()).filePath(QStringLiteral("small.json"));
    if (!writeModule(warmUp, 10))
        return 2;
    for (const Module& module : Modules)
        if (!writeModule(QDir(folder.path()).filePath(QString::fromLatin1(module.file)),
                         module.entries))
            return 2;
    // Each module is measured in several processes, the modules taking turns,
    // so that a stretch in which the whole machine runs slower reaches every
    // module alike instead of the one measured during it; each step keeps its
    // best time and the largest peak.
    const int moduleCount = static_cast<int>(std::size(Modules));
    QList<QList<double>> best(moduleCount, QList<double>{1e9, 1e9, 1e9, 0, 0, 0, 0});
    for (int pass = 0; pass < StorePasses; ++pass)
        for (int m = 0; m < moduleCount; ++m) {
            const QString path = QDir(folder.path()).filePath(QString::fromLatin1(Modules[m].file));
            const QStringList f = run(self, {QStringLiteral("store"), path, warmUp});
            if (f.size() != 7)
                return 2;
            for (int i = 0; i < 3; ++i)
                best[m][i] = std::min(best[m][i], f[i].toDouble());
            for (int i = 3; i < 7; ++i)
                best[m][i] = std::max(best[m][i], f[i].toDouble());
        }
    QList<double> totals;
    for (int m = 0; m < moduleCount; ++m) {
        const Module& module = Modules[m];
        const QList<double>& f = best[m];
        const qint64 bytes =
            QFileInfo(QDir(folder.path()).filePath(QString::fromLatin1(module.file))).size();
        const double memoryFactor = f[6] * 1048576.0 / static_cast<double>(bytes);
        totals << f[0] + f[1] + f[2];
        std::printf("%-17s %7d %6.2f %5.0f ms %5.0f ms %5.0f ms %7.1f %7.1f %7.1f %8.1f\n",
                    module.file, module.entries, static_cast<double>(bytes) / 1e6, f[0], f[1], f[2],
                    f[3], f[4], f[5], memoryFactor);
        ok = ok && memoryFactor <= MemoryFactorLimit;
    }
    for (int i = 1; i < 3; ++i) {
        const double factor = totals[i] / totals[i - 1];
        std::printf("read + convert + save, %s / %s: %.2f (limit %.0f)\n", Modules[i].file,
                    Modules[i - 1].file, factor, TimeFactorLimit);
        ok = ok && factor <= TimeFactorLimit;
    }
    std::printf("peak memory added / file size: limit %.0f for each module\n", MemoryFactorLimit);

    {
        // The folder holds the modules above, the small one and what the
        // store's steps saved of each.
        const QStringList f = run(self, {QStringLiteral("list"), folder.path()});
        if (f.size() != 2)
            return 2;
        qint64 largest = 0;
        qint64 total = 0;
        const QFileInfoList files =
            QDir(folder.path()).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
        for (const QFileInfo& info : files) {
            largest = std::max(largest, info.size());
            total += info.size();
        }
        const double perMB = f[0].toDouble() * 1e6 / static_cast<double>(total);
        const double memoryFactor = f[1].toDouble() * 1048576.0 / static_cast<double>(largest);
        std::printf(
            "Modules page lists %lld modules of %.2f MB: %s ms, %.1f ms per MB (limit %.0f), "
            "peak %s MiB added, %.2f times the largest file (limit %.0f)\n",
            static_cast<long long>(files.size()), static_cast<double>(total) / 1e6,
            qPrintable(f[0]), perMB, ListMsPerMBLimit, qPrintable(f[1]), memoryFactor,
            ListMemoryFactorLimit);
        ok = ok && perMB <= ListMsPerMBLimit && memoryFactor <= ListMemoryFactorLimit;
    }

    // The same number of keys of the same length, chosen to collide and at
    // random; the two take turns, as the modules above do.
    const QList<QByteArray> colliding = test::collidingKeys(KeyedEntries);
    const QByteArray keyModules[] = {
        test::moduleOfKeys(colliding),
        test::moduleOfKeys(test::randomKeys(KeyedEntries, colliding.first().size())),
    };
    double keyTimes[] = {1e9, 1e9};
    for (int pass = 0; pass < StorePasses; ++pass)
        for (int k = 0; k < 2; ++k) {
            const QString path = QDir(folder.path())
                                     .filePath(k == 0 ? QStringLiteral("colliding-keys.json")
                                                      : QStringLiteral("random-keys.json"));
            QFile file(path);
            if (pass == 0 && (!file.open(QIODevice::WriteOnly) ||
                              file.write(keyModules[k]) != keyModules[k].size()))
                return 2;
            file.close();
            const QStringList f = run(self, {QStringLiteral("keys"), path});
            if (f.size() != 1)
                return 2;
            keyTimes[k] = std::min(keyTimes[k], f[0].toDouble());
        }
    const double keysFactor = keyTimes[0] / keyTimes[1];
    std::printf("read %d keys of %lld characters (%.2f MB): chosen to collide %.0f ms, at random "
                "%.0f ms, %.2f times (limit %.0f)\n",
                KeyedEntries, static_cast<long long>(colliding.first().size()),
                static_cast<double>(keyModules[0].size()) / 1e6, keyTimes[0], keyTimes[1],
                keysFactor, CollidingKeysLimit);
    ok = ok && keysFactor <= CollidingKeysLimit;

    for (const char* file : {"wide-10000.json", "big.json"}) {
        const QStringList editor =
            run(self, {QStringLiteral("editor"),
                       QDir(folder.path()).filePath(QString::fromLatin1(file))});
        if (editor.size() != 7)
            return 2;
        std::printf("editor %s: open to first paint %s ms, open the group %s ms, Ctrl+Down %s ms, "
                    "Remove %s ms, paste %s ms (shown as done: %s), peak %s MiB\n",
                    file, qPrintable(editor[0]), qPrintable(editor[1]), qPrintable(editor[2]),
                    qPrintable(editor[3]), qPrintable(editor[4]),
                    editor[5] == QLatin1String("1") ? "yes" : "no", qPrintable(editor[6]));
        ok = ok && editor[5] == QLatin1String("1");
        if (qstrcmp(file, "big.json") == 0) {
            std::printf("editor opens the 10 MB module: limit %.0f ms; Ctrl+Down, Remove and paste "
                        "in its 60,000 items: limit %.0f ms each\n",
                        EditorOpenLimitMs, EditLimitMs);
            ok = ok && editor[0].toDouble() <= EditorOpenLimitMs;
            for (int i = 2; i <= 4; ++i)
                ok = ok && editor[i].toDouble() <= EditLimitMs;
        }
    }
    return ok ? 0 : 1;
}
