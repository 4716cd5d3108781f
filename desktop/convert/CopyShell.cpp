#include "desktop/convert/CopyShell.h"

#include "platform/Process.h"

#include <QDir>

namespace kestovan {
namespace {

// rsync takes "folder/" as the folder's contents.
QString contentsOf(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

CopyShell::CopyShell(QObject* parent) : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, [this] {
        const QString text = QString::fromUtf8(m_process.readAll()).trimmed();
        if (!text.isEmpty())
            Q_EMIT DataAvailable(text);
    });
    // rsync forks its receiver and generator; one that outlives a killed
    // parent would go on writing into a copy that is being removed.
    platform::process::ownGroup(m_process);
    connect(&m_process, &QProcess::started, this, [this] { m_leader = m_process.processId(); });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            platform::process::endGroup(m_leader, GroupEndTimeout);
        if (status != QProcess::NormalExit)
            finish(false, QStringLiteral("rsync crashed"));
        else if (code != 0)
            finish(false, QStringLiteral("rsync exit status ") + QString::number(code));
        else
            finish(true, {});
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, QStringLiteral("rsync could not be started: ") + m_process.errorString());
    });
}

CopyShell::~CopyShell()
{
    // A copy left running would go on writing into a folder nobody watches.
    if (IsRunning()) {
        platform::process::endGroup(m_leader, GroupEndTimeout);
        m_process.waitForFinished(5000);
    }
}

void CopyShell::Execute(const QString& source, const QString& destination)
{
    const QStringList arguments{QStringLiteral("-a"), QStringLiteral("-v"), contentsOf(source),
                                contentsOf(destination)};
    m_line = platform::process::joinedLine(QLatin1String(Program), arguments);
    m_finished = false;
    m_succeeded = false;
    m_reason.clear();
    m_process.start(QLatin1String(Program), arguments);
}

void CopyShell::finish(bool succeeded, const QString& reason)
{
    if (m_finished)
        return;
    m_finished = true;
    m_succeeded = succeeded;
    m_reason = reason;
    Q_EMIT Completed(succeeded);
}

} // namespace kestovan
