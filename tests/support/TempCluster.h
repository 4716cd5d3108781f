// A PostgreSQL cluster of a test's own: made by initdb in a temporary folder as
// the current user, serving one free loopback port and no Unix socket, stopped
// and removed when the object goes. PostgreSQL refuses to run as root; tests
// that need a cluster skip with unavailableReason() then.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kestovan::test {

class TempCluster
{
public:
    // Creates and starts the cluster; ok() tells whether that worked. With
    // `ownPrograms` the server runs from copies of pg_ctl and postgres in the
    // cluster's temporary folder, which a test may replace as an upgrade does.
    // `folderName` names the cluster's folder in the temporary one: "Database"
    // makes that folder a server's data folder.
    explicit TempCluster(const QString& superuser = QStringLiteral("kestovanserver"),
                         const QString& locale = QStringLiteral("de_DE.UTF-8"),
                         bool ownPrograms = false,
                         const QString& folderName = QStringLiteral("data"));
    ~TempCluster();
    TempCluster(const TempCluster&) = delete;
    TempCluster& operator=(const TempCluster&) = delete;

    bool ok() const { return m_running; }
    // What went wrong, with the programs' output; empty when ok().
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString superuser() const { return m_superuser; }
    QString dataFolder() const;
    qint64 postmasterPid() const;
    // The postgres program the server was started from.
    QString serverProgram() const;

    // Why no cluster can run here (as root, or without the programs); empty when one can.
    static QString unavailableReason();

private:
    bool run(const QString& program, const QStringList& arguments);
    QString program(const QString& name) const;

    QTemporaryDir m_folder;
    QString m_folderName;
    QString m_programs; // empty: the machine's
    QString m_superuser;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};

// Fills `binFolder` with wrappers that run the machine's PostgreSQL programs,
// as an installation's Postgres/120000/bin holds them.
bool installPostgresWrappers(const QString& binFolder);

} // namespace kestovan::test
