// What the migration assistant's tests share: the registry fixture with its
// shared folder, configurations and scripted dialogs, an old server of the
// older database version with its own data folder, a desktop for the step
// log, and pictures of folders to show that nothing in them changed.
#pragma once

#include "desktop/convert/ConverterSteps.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QTemporaryDir>
#include <map>
#include <string>

namespace kestovan::test {

// Every file (by content) and every folder under a folder, by relative path.
// The per-server log in Logs is left out: the application writes it for
// every server it acts on.
using FolderPicture = std::map<std::string, std::string>;
FolderPicture pictureOf(const QString& folder);

// Writes a file, creating its folders.
void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

class MigrationTest : public MonitorTest
{
protected:
    static constexpr auto OldId = "ABCD";
    static constexpr int TickWait = 50; // milliseconds between two ticks
    static constexpr int CopyBaseStep = 1000;
    // A server's own ports above its base port: the channel, the balancer,
    // the worker listener and the first workers.
    static constexpr int ServerPorts = 20;

    void SetUp() override;
    void TearDown() override;

    // The old server: a data folder with a Database folder, Logs and Modules,
    // and its configuration in `confFolder` (the older configurations folder
    // unless given). Reads the configurations and selects it.
    void makeOldServer(const QString& confFolder = {});
    // The machine for the selected server, with the step log on `desktop`.
    void makeMachine();
    // Ticks until the condition holds; false when `ticks` ran out.
    bool tickUntil(const std::function<bool()>& condition, int ticks = 200);
    // The step codes of the step log, in their order.
    QStringList stepCodes() const;
    KMonitor::ServerClass* byId(const QString& id) const;
    // The old server's own log, which outlasts the application.
    QString oldServerLog() const;
    // The status log without the machine's own step lines, and the logs of
    // the old server, the copy and the converted server, for a failure's message.
    std::string diagnosis();

    quint16 oldBase = 0; // the old server's base port
    QString oldData;     // the old server's data folder
    QString oldConf;     // its configuration file
    QByteArray oldConfContent;
    QTemporaryDir desktop;
    std::unique_ptr<ConverterSteps> machine;
};

} // namespace kestovan::test
