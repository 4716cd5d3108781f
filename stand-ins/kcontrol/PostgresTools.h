// The PostgreSQL programs that the control process runs, and how it runs them:
// with argument lists, the password only in the environment, and the outcome
// judged by exit status alone, since the cluster answers in German.
#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace kestovan::kcontrol {

inline constexpr auto DatabaseRole = "kestovanserver";

// The installation's wrapper when it has one, else the system's PostgreSQL 15 program.
QString postgresProgram(const QString& name);

// Our environment, with English client messages and, when the installation has
// one, the role's password.
QProcessEnvironment toolEnvironment();

// Where a server's database lives.
struct DatabaseTarget
{
    int port = 0;
    QString database;

    // Host, port, role and no password prompt; then the database given.
    QStringList connection(const QString& database) const;
};

// "name" with inner quotes doubled, for SQL built from our own names.
QString quotedIdentifier(const QString& name);
QString quotedLiteral(const QString& text);
// Database names that we build SQL from: letters, digits, "_" and "-".
bool plainDatabaseName(const QString& name);

struct ToolStep
{
    QString program;
    QStringList arguments;
};

struct ToolResult
{
    bool ok = false;
    int exitCode = -1;
    QByteArray output; // standard output and error together
    QString error;     // why it did not run or did not end
};

// Runs one program to its end; a program that outlives the timeout is killed.
ToolResult runTool(const ToolStep& step, std::chrono::milliseconds timeout);

// Runs steps one after another without holding up the event loop; stops at the
// first step that fails. Every step's output goes to `log`.
class ToolChain : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;
    using Done = std::function<void(const ToolResult&)>;

    ToolChain(QList<ToolStep> steps, Log log, QObject* parent = nullptr);
    ~ToolChain() override;

    void start(Done done);
    // Kills the running step; `done` is then called with a failure.
    void abort();
    bool running() const { return m_process != nullptr; }

private:
    void next();
    void retire();
    void finish(const ToolResult& result);

    QList<ToolStep> m_steps;
    Log m_log;
    Done m_done;
    std::unique_ptr<QProcess> m_process;
    qsizetype m_index = 0;
};

} // namespace kestovan::kcontrol
