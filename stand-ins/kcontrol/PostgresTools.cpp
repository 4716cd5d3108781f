#include "stand-ins/kcontrol/PostgresTools.h"

#include "common/InstallPaths.h"
#include "common/Loopback.h"
#include "common/Secrets.h"
#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kestovan::kcontrol {

QString postgresProgram(const QString& name)
{
    const QFileInfo wrapper(QDir(paths::postgresBin()).filePath(name));
    if (wrapper.isFile() && wrapper.isExecutable())
        return wrapper.filePath();
    return QDir(paths::systemPostgresBin()).filePath(name);
}

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("PGPASSWORD"));
    const QString password = secrets::value(QStringLiteral("dbpassword"));
    if (!password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), password);
    return environment;
}

QStringList DatabaseTarget::connection(const QString& name) const
{
    return {QStringLiteral("-h"),
            QLatin1String(loopback::Address),
            QStringLiteral("-p"),
            QString::number(port),
            QStringLiteral("-U"),
            QString::fromLatin1(DatabaseRole),
            QStringLiteral("-w"),
            QStringLiteral("-d"),
            name};
}

QString quotedIdentifier(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString quotedLiteral(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

bool plainDatabaseName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,48}$"));
    return plain.match(name).hasMatch();
}

namespace {

// The tools name what went wrong (a full disk, a missing table) on their last
// line of output; a failure report without it gives only a number.
QString cause(const QByteArray& output)
{
    const QByteArray trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return {};
    return QStringLiteral(": ") + QString::fromUtf8(trimmed.mid(trimmed.lastIndexOf('\n') + 1));
}

} // namespace

ToolResult runTool(const ToolStep& step, std::chrono::milliseconds timeout)
{
    ToolResult result;
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(step.program, step.arguments);
    if (!process.waitForStarted()) {
        result.error = process.errorString();
        return result;
    }
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished();
        result.error = QStringLiteral("did not end within %1 s").arg(timeout.count() / 1000);
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitCode();
    result.ok = process.exitStatus() == QProcess::NormalExit && result.exitCode == 0;
    if (!result.ok)
        result.error = QStringLiteral("exit code %1").arg(result.exitCode) + cause(result.output);
    return result;
}

ToolChain::ToolChain(QList<ToolStep> steps, Log log, QObject* parent)
    : QObject(parent), m_steps(std::move(steps)), m_log(std::move(log))
{
}

ToolChain::~ToolChain()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished();
    }
}

void ToolChain::start(Done done)
{
    m_done = std::move(done);
    m_index = 0;
    next();
}

void ToolChain::abort()
{
    if (m_process)
        m_process->kill(); // finished() follows, and reports the failure
}

void ToolChain::next()
{
    if (m_index >= m_steps.size()) {
        finish({true, 0, {}, {}});
        return;
    }
    const ToolStep& step = m_steps.at(m_index);
    m_log(QStringLiteral("runs ") + platform::process::joinedLine(step.program, step.arguments));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(toolEnvironment());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    QProcess* process = m_process.get();
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        ToolResult result;
        result.error = process->errorString();
        finish(result);
    });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                const QByteArray output = process->readAll().trimmed();
                if (!output.isEmpty())
                    m_log(QString::fromUtf8(output));
                if (status != QProcess::NormalExit || exitCode != 0) {
                    ToolResult result;
                    result.exitCode = exitCode;
                    result.error = (status == QProcess::NormalExit
                                        ? QStringLiteral("exit code %1").arg(exitCode)
                                        : QStringLiteral("was stopped")) +
                                   cause(output);
                    finish(result);
                    return;
                }
                retire();
                ++m_index;
                next();
            });
    process->start(step.program, step.arguments);
}

void ToolChain::retire()
{
    if (m_process) {
        // We are inside the process's own signal: it may not be deleted yet.
        m_process->disconnect(this);
        m_process.release()->deleteLater();
    }
}

void ToolChain::finish(const ToolResult& result)
{
    retire();
    if (!result.ok && m_index < m_steps.size())
        m_log(QFileInfo(m_steps.at(m_index).program).fileName() + QStringLiteral(" failed: ") +
              result.error);
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(result);
}

} // namespace kestovan::kcontrol
