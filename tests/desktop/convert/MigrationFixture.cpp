/*
 * Builds the old server that the migration tests convert, drives the converter machine and reads
 * back what it left. SetUp picks the ports, makeOldServer writes data and configuration with them
 * and selects the server, and makeMachine builds the machine on that registry. Tests then move it
 * with tickUntil and check stepCodes and folder pictures taken before and after.
 */
#include "tests/desktop/convert/MigrationFixture.h"

#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/StatusLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace kestovan::test {

FolderPicture pictureOf(const QString& folder)
{
    FolderPicture picture;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (it.fileName() == QLatin1String(KMonitor::ControlEntry::LogFileName))
            continue;
        // The marker makes empty folders count and a file turned into a folder differ; times and
        // permissions are not compared.
        picture[relative.toStdString()] =
            it.fileInfo().isDir() ? std::string("<folder>") : readFile(path).toStdString();
    }
    return picture;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failure here returns from this function only; the caller runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    // A missing file reads as empty, so callers need no check for a log not yet written.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void MigrationTest::SetUp()
{
    MonitorTest::SetUp();
    ASSERT_TRUE(desktop.isValid());
    // The copy's base port is 1000 above the highest one configured, and at
    // least 1000 above the registry's first base port: both servers' ports
    // are this test's own, below the range of the kernel's outgoing ports.
    oldBase = freePortBlocks(ServerPorts, 2, CopyBaseStep);
    ASSERT_NE(oldBase, 0);
    registry->firstBasePort = oldBase;
}

void MigrationTest::TearDown()
{
    // Built on *registry, so it goes before the base fixture is torn down.
    machine.reset();
    MonitorTest::TearDown();
}

void MigrationTest::makeOldServer(const QString& confFolder)
{
    oldData = QDir(paths::olderRoot()).filePath(QStringLiteral("ABCD/Data"));
    // Enough to compare pictures, but no cluster a database could start on: makeOldCluster removes
    // Database and lets the server create it.
    writeFile(QDir(oldData).filePath(QStringLiteral("Database/PG_VERSION")), "12\n");
    writeFile(QDir(oldData).filePath(QStringLiteral("Database/base/1/1259")),
              "rows of the old server");
    writeFile(QDir(oldData).filePath(QStringLiteral("Modules/Kunden.json")), "{}");
    QDir().mkpath(QDir(oldData).filePath(QStringLiteral("Logs")));
    const QString folder = confFolder.isEmpty() ? paths::olderConfigurations() : confFolder;
    // Kept byte for byte, since the road tests expect the file to become exactly this plus
    // "\nhide:true".
    oldConfContent = "id:ABCD\nname:Firma-32 GmbH\nbaseport:" + QByteArray::number(oldBase) +
                     "\ndatapath:" + toShellForm(oldData).toUtf8() + "\nautostart:False\n" +
                     "dbversion:080422\nhide:False\n";
    oldConf = writeConf(QStringLiteral("ABCD.conf"), oldConfContent, folder);
    registry->ReadConfigurations(true);
    // The number depends on the servers listed, so it is looked up after each read: with two
    // others configured, ABCD is 3.
    registry->SelectedServerNum = registry->ServerNum(QLatin1String(OldId));
    ASSERT_GT(registry->SelectedServerNum, 0);
}

void MigrationTest::makeMachine()
{
    // A second call, as for a retry, replaces the machine and with it any timing a test had
    // changed.
    machine = std::make_unique<ConverterSteps>(*registry, StepLog(desktop.path()));
    machine->timing.tick = std::chrono::milliseconds(10);
    machine->timing.slowTick = std::chrono::milliseconds(20);
    machine->timing.finishPause = std::chrono::milliseconds(0);
}

bool MigrationTest::tickUntil(const std::function<bool()>& condition, int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        // Checked before Tick, so this loop does not run a step that a test only wants to see due.
        // The default 200 ticks wait up to 200 * 50 ms = 10 s.
        if (condition())
            return true;
        machine->Tick();
        // Lets the copy, the sockets and the control process move on.
        waitFor(condition, TickWait);
    }
    return condition();
}

QStringList MigrationTest::stepCodes() const
{
    QStringList codes;
    const QString text = QString::fromUtf8(readFile(StepLog(desktop.path()).path()));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "<time>: <code> - <text>"; the time holds colons of its own.
        const qsizetype dash = line.indexOf(QStringLiteral(" - "));
        // For "12:30:05: 4-2 - text" dash is 13 and colon 8, so three characters from 10 on give
        // "4-2".
        const qsizetype colon = line.lastIndexOf(QStringLiteral(": "), dash);
        codes.append(line.mid(colon + 2, dash - colon - 2));
    }
    return codes;
}

std::string MigrationTest::diagnosis()
{
    QStringList rows;
    for (const QString& row : StatusLog::instance().rows()) {
        if (!row.contains(QStringLiteral("ConverterStep")))
            rows.append(row);
    }
    // The last 60 rows: 75 rows start at 15, and fewer than 60 are all kept.
    QString text = rows.mid(std::max<qsizetype>(0, rows.size() - 60)).join(QLatin1Char('\n'));
    // The control processes' and the databases' own logs say why a start failed.
    for (const QString& logs : {QDir(oldData).filePath(QStringLiteral("Logs")),
                                QDir(paths::root()).filePath(QStringLiteral("ABCD-32/Logs")),
                                QDir(paths::root()).filePath(QStringLiteral("ABCD/Logs"))}) {
        // A folder that does not exist lists no files; of each log the last 4000 bytes are shown.
        for (const QString& name : QDir(logs).entryList(QDir::Files, QDir::Name))
            text += QStringLiteral("\n--- ") + QDir(logs).filePath(name) + QLatin1Char('\n') +
                    QString::fromUtf8(readFile(QDir(logs).filePath(name)).right(4000));
    }
    return (text + QStringLiteral("\n--- messages: ") + dialogs->messages.join(QLatin1Char('|')))
        .toStdString();
}

QString MigrationTest::oldServerLog() const
{
    // The log that pictureOf leaves out.
    return QString::fromUtf8(readFile(QDir(oldData).filePath(
        QStringLiteral("Logs/") + QLatin1String(KMonitor::ControlEntry::LogFileName))));
}

KMonitor::ServerClass* MigrationTest::byId(const QString& id) const
{
    // The aborted-copy test relies on null for an id that is no longer listed.
    return registry->server(registry->ServerNum(id));
}

} // namespace kestovan::test
