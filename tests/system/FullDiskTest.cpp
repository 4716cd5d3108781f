// Every file we keep, written on a full disk: each writer must leave the old
// file byte for byte (or no file, where there was none) and tell its caller
// why nothing was saved. Once space is free again, the same write succeeds.
#include "common/KeptFile.h"
#include "common/LogFile.h"
#include "desktop/Startup.h"
#include "desktop/preferences/ModuleFiles.h"
#include "desktop/preferences/ServerConfigurationFile.h"
#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"
#include "desktop/ui/main/MonitorConf.h"
#include "stand-ins/kcontrol/PreferenceStore.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <optional>

namespace kestovan::test {
namespace {

// Drives a table of writers through one loop on a disk of 256 KiB (262144 bytes). Each row pairs a
// file name and its starting content with a lambda that calls one writer and turns its answer into
// an Outcome. For each row the loop sets up a folder, fills the disk, runs the lambda, inspects
// the folder, frees the space and runs the same lambda again. The rows share the one disk, so a
// row's setup depends on the row before it having released the space.
constexpr qint64 DiskBytes = 256 * 1024;

// A file that can't be opened gives nullopt, an empty one gives an empty array, so a comparison
// tells a lost file from an emptied one.
std::optional<QByteArray> contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// QFile buffers, so write() can accept all bytes before the disk has taken them; flush() is what
// brings a failure to light here.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// nothing: the writer reported success; otherwise its reason.
using Outcome = std::optional<QString>;
// The reason is taken by reference on purpose: callers pass the writer's call and its error string
// in one argument list, and the string is read only in here, after the writer has filled it. By
// value, it could be copied while still empty.
Outcome failedWith(bool saved, const QString& reason)
{
    return saved ? Outcome() : Outcome(reason);
}

// One row of the table. The write function runs twice on the same path, first on the full disk and
// then with space free, so it must not rely on state left by its first run.
struct Writer
{
    const char* what;
    const char* file;
    QByteArray old;        // empty: the file does not exist before the write
    bool reasonNamesCause; // the reason given is the disk's own
    std::function<Outcome(const QString& path)> write;
};

// Differs from the configuration on disk, for example in the name ("Lager Nord" against "Lager"),
// so a successful rewrite changes the file's content.
GeneralSettings lager()
{
    return {QStringLiteral("G7HZ"),
            QStringLiteral("Lager Nord"),
            45000,
            QStringLiteral("/srv/G7HZ"),
            true,
            false};
}

TEST(FullDiskTest, EveryKeptFileStaysAsItWasAndTheWriterSaysWhy)
{
    KESTOVAN_ON_SMALL_DISK(DiskBytes);
    const QByteArray serverConf = "id:G7HZ\nname:Lager\nbaseport:45000\ndatapath:/srv/G7HZ\n"
                                  "autostart:False\ndbrestart:False\nspecial:True\n"
                                  "converted:True\ndbversion:120000\nlogall:False\n"
                                  "startmail:True\nhide:False\ncountry:DE\n";
    const QByteArray records = "{\n    \"records\": {\n        \"%backup\": \"multi\"\n    }\n}\n";
    // 3001 bytes: more than the 1000 given to the row that cuts the log, far below the 1024 * 1024
    // given to the row that appends.
    const QByteArray log = QByteArray(3000, 'l') + '\n';
    // Off the small disk, so that adding a module from there is a copy.
    const QTemporaryDir elsewhere;
    // Within one file system a move can be a mere rename, which needs no room for the data, and
    // the full disk would not stop it.
    ASSERT_NE(QStorageInfo(elsewhere.path()), QStorageInfo(SmallDisk::path()));

    const Writer writers[] = {
        {"the general page's server configuration", "G7HZ.conf", serverConf, true,
         [](const QString& path) {
             const QString reason = ServerConfigurationFile::rewrite(path, lager());
             return failedWith(reason.isEmpty(), reason);
         }},
        {"the control process's preference records", "KControl_Preferences.json", records, true,
         [&](const QString& path) {
             kcontrol::PreferenceStore store(path, 45000);
             QString error;
             EXPECT_TRUE(store.load(&error)) << error.toStdString();
             const bool stored = store.store("%backup", "daily", &error);
             // What the page reads back is what the file holds.
             EXPECT_EQ(store.value("%backup"), stored ? QByteArray("daily") : "multi");
             return failedWith(stored, error);
         }},
        {"the window's Monitor.conf", "Monitor.conf",
         "left:10\ntop:20\nwidth:800\nheight:600\nlastselectedserver:G7HZ\n", true,
         [](const QString& path) {
             QString error;
             return failedWith(
                 MonitorConf::write(path, {1, 2, 3, 4, QStringLiteral("K2AB")}, &error), error);
         }},
        {"system.conf of a first run",
         "system.conf",
         {},
         true,
         [](const QString& path) {
             QString error;
             // Only the folder is handed over, so the row's file name has to be the one this
             // function writes.
             return failedWith(writeFirstRunSystemConf(QFileInfo(path).absolutePath(), &error),
                               error);
         }},
        {"a module file", "Modules.json", "{\"module\": \"Lager\"}\n", false,
         [](const QString& path) {
             const JSON::Node node = {{"module", std::string(20000, 'm')}};
             // Save is used as a plain yes or no here, hence the fixed text and reasonNamesCause
             // being false.
             return failedWith(JSON::Save(node, path, true), QStringLiteral("not saved"));
         }},
        {"a line appended to a log", "Server_Log.txt", log, false,
         [](const QString& path) {
             // Longer than what is left of the log's last page, so that a
             // part of it would fit.
             LogFile file(path, 1024 * 1024);
             return failedWith(file.append(QStringLiteral("line"), QString(9000, u'x')),
                               QStringLiteral("not appended"));
         }},
        {"a log cut back to its last bytes", "Control_Log.txt", log, false,
         [](const QString& path) {
             LogFile file(path, 1000);
             return failedWith(file.trimIfDue(), QStringLiteral("not cut"));
         }},
        {"a new server's configuration",
         "K2AB.conf",
         {},
         true,
         [](const QString& path) {
             QString error;
             return failedWith(createFile(path, QByteArray(9000, 'n'), &error), error);
         }},
        {"a module added from another file system",
         "Sales.json",
         {},
         true,
         [&](const QString& path) {
             const QString chosen = elsewhere.filePath(QStringLiteral("Sales.json"));
             // The first run creates the source. After the failed move it must still be there, and
             // the second run moves that same file.
             if (!QFileInfo::exists(chosen)) {
                 EXPECT_TRUE(writeFile(chosen, QByteArray(9000, 'm')));
             }
             const std::optional<ModuleFiles::Failure> failure =
                 ModuleFiles::moveInto(chosen, QFileInfo(path).absolutePath());
             // The source may disappear only when the move succeeded; a failure has to leave it in
             // place.
             EXPECT_EQ(QFileInfo::exists(chosen), failure.has_value());
             return failure ? Outcome(failure->reason) : Outcome();
         }},
        {"any other kept file (version file, cluster settings, converted configuration)",
         "postgresql.conf", "port = 5432\n", true,
         [](const QString& path) {
             QString error;
             return failedWith(replaceFile(path, QByteArray(9000, 'c'), &error), error);
         }},
    };

    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        // A folder per row, such as G7HZ.conf.d, so that the listing below shows nothing but this
        // row's files.
        const QString folder =
            QDir(SmallDisk::path()).filePath(QLatin1String(w.file) + QStringLiteral(".d"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QLatin1String(w.file));
        // The old content needs space itself, so it is written before the disk is filled.
        if (!w.old.isEmpty()) {
            ASSERT_TRUE(writeFile(path, w.old));
        }

        SmallDisk::fill();
        const Outcome full = w.write(path);
        EXPECT_TRUE(full.has_value()) << "a failed write was reported as done";
        // The outcome is checked for a value first, because EXPECT_TRUE above lets the row go on
        // without one.
        if (full && w.reasonNamesCause) {
            EXPECT_TRUE(full->contains(noSpace)) << full->toStdString();
        }
        if (w.old.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "a part of the new file stayed behind";
        } else {
            EXPECT_EQ(contentOf(path), w.old);
        }
        const QStringList left =
            w.old.isEmpty() ? QStringList() : QStringList{QLatin1String(w.file)};
        // Hidden is needed to see temporary files whose names begin with a dot.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), left)
            << "a temporary file stayed behind";

        // The checks since fill() are all EXPECT, so a failed one still gets here and the next row
        // finds space for its setup.
        SmallDisk::release();
        const Outcome freed = w.write(path);
        EXPECT_FALSE(freed.has_value()) << freed.value_or(QString()).toStdString();
        EXPECT_NE(contentOf(path), std::optional<QByteArray>(w.old));
    }
}

} // namespace
} // namespace kestovan::test
