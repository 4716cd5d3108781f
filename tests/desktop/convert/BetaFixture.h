// A server of the older layout for the conversion tests: its own cluster in
// <data>/Database, filled with users whose passwords are stored the old way,
// lists, sub-lists, files rows and a module file, beside the shared test
// cluster into which it is to be moved.
#pragma once

#include "desktop/convert/BetaConversion.h"
#include "tests/desktop/convert/UuidFixture.h"

#include <QStringList>
#include <QTemporaryDir>

namespace kestovan::test {

// The server's own cluster, as an older server left it. Its port lies
// outside the port block of a supervisor whose shared cluster listens on
// `clusterPort`: the application refuses a server inside that block.
class OldServer
{
public:
    explicit OldServer(int clusterPort);
    ~OldServer() { stop(); }
    OldServer(const OldServer&) = delete;
    OldServer& operator=(const OldServer&) = delete;

    QString dataPath() const { return m_dir.filePath(QStringLiteral("ABCD")); }
    QString cluster() const { return dataPath() + QStringLiteral("/Database"); }

    bool start();
    bool runs();
    void stop();
    ConnectionSettings settings(const QString& database = QStringLiteral("data")) const;

    int port = 0;
    bool ok = false;
    QString output;

private:
    bool pg(const QString& program, const QStringList& arguments);
    QTemporaryDir m_dir;
};

class OldServerTest : public UuidDatabaseTest
{
public:
    static const QString Key;      // the stored passwords' key
    static const QString Programs; // the cluster's programs
    static const QStringList Tables;

protected:
    void SetUp() override;

    DatabaseConnection oldData();
    // Runs statements in the old database, starting and stopping its cluster.
    void inOld(const QStringList& statements);
    // Makes the conversion fail at one step: "dump" (the dump cannot be
    // written), "restore" (an owner the shared cluster does not know) or
    // anything else (the module fill is refused, after the users are copied).
    void breakConversionAt(const QString& step);
    BetaConversion::Settings settings();
    bool newDatabaseExists();

    // Nothing of a failed run is left but the old data.
    void expectOldDataOnly();
    // Everything moved: equal row counts, hashes that verify, the users in
    // register, linked UUIDs, no dump left.
    void expectConvertedData();

    OldServer old{cluster().port()};
    QStringList counts;
};

} // namespace kestovan::test
