#include "desktop/core/KShell.h"

#include "desktop/core/HandleModule.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"

#include <QProcess>
#include <chrono>

namespace kestovan {
namespace {

// How often a background command is looked for; it is not our child, so no
// signal tells us when it ends.
constexpr std::chrono::milliseconds WatchInterval{500};

} // namespace

QString KShell::Unmasked(const QString& word)
{
    if (word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"')))
        return word.mid(1, word.size() - 2);
    return word;
}

KShell::KShell(const QStringList& words, Mode mode, const QString& outputFile, QObject* parent)
    : QObject(parent), m_line(words.join(QLatin1Char(' ')))
{
    m_errorCode = NotStarted;
    guarded("KShell.Constructor", [&] { start(words, mode, outputFile); });
}

void KShell::start(const QStringList& words, Mode mode, const QString& outputFile)
{
    QStringList argv;
    for (const QString& word : words) {
        if (!word.isEmpty())
            argv.append(Unmasked(word));
    }
    if (argv.isEmpty())
        return;
    const QString program = argv.takeFirst();

    if (mode == Mode::Background) {
        platform::process::Launch launch{program, argv};
        launch.outputFile = outputFile;
        mPID = platform::process::startDetached(launch, &m_result);
        m_errorCode = mPID > 0 ? 0 : NotStarted;
        if (mPID > 0) {
            m_watch.setInterval(WatchInterval);
            connect(&m_watch, &QTimer::timeout, this, &KShell::watch);
            m_watch.start();
        }
        return;
    }

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (outputFile.isEmpty()) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process.setStandardOutputFile(outputFile, QIODevice::Append);
        process.setStandardErrorFile(outputFile, QIODevice::Append);
    }
    process.start(program, argv);
    if (!process.waitForStarted(-1)) {
        m_errorCode = NotStarted;
        m_result = process.errorString();
        return;
    }
    process.waitForFinished(-1);
    m_result = QString::fromLocal8Bit(process.readAll());
    m_errorCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void KShell::watch()
{
    if (platform::process::alive(mPID))
        return;
    m_watch.stop();
    platform::systemlog::write(QStringLiteral("KShell.Completed"));
    Q_EMIT Completed();
}

void KShell::Kill()
{
    if (mPID <= 0)
        return;
    guarded("KShell.Kill", [&] { platform::process::signal(mPID, SIGTERM); });
}

} // namespace kestovan
