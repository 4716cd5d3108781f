#include "balancer/App.h"

#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "common/LeadingNumber.h"
#include "platform/Clock.h"
#include "platform/SystemLog.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace kestovan::balancer {
namespace {

// Any 16 characters that differ also without regard to case and that none of
// the separators of the user list and the frames can be mistaken for.
constexpr char Substitution[] = "QWERTYUPASDFGHJK";

constexpr auto UserLimitVariable = "KESTOVAN_USER_LIMIT";
constexpr int MissingFolderExit = 1;

// Argument positions.
enum Position
{
    ServerNameArg = 1,
    ControlIdArg = 3,
    BasePortArg = 4,
    DbHostArg = 5,
    DbPortArg = 6,
    DataFolderArg = 7,
    ServerSetupArg = 8,
    VersionArg = 9,
    ModeArg = 10,
};

QByteArray fromBase64(const QString& text)
{
    return QByteArray::fromBase64(text.toLatin1());
}

} // namespace

App::App(Config config)
    : m_config(std::move(config)), m_randomizer(QRandomGenerator::securelySeeded())
{
}

App::~App() = default;

std::optional<Settings> App::ReadArguments(const QStringList& arguments)
{
    Settings settings;
    const auto arg = [&](int n) { return arguments.value(n); };
    const int given = static_cast<int>(arguments.size()) - 1;
    for (int n = 1; n <= given && n <= ModeArg; ++n) {
        switch (n) {
        case ServerNameArg:
            settings.serverName = QString::fromUtf8(fromBase64(arg(n)));
            break;
        case ControlIdArg:
            settings.controlId = arg(n);
            break;
        case BasePortArg:
            settings.basePort = static_cast<qint32>(leadingInteger(arg(n)));
            break;
        case DbHostArg:
            settings.dbHost = arg(n);
            break;
        case DbPortArg:
            settings.dbPort = static_cast<qint32>(leadingInteger(arg(n)));
            break;
        case DataFolderArg:
            settings.dataFolder = QString::fromUtf8(fromBase64(arg(n)));
            break;
        case ServerSetupArg:
            settings.serverSetup = fromBase64(arg(n));
            break;
        case VersionArg: {
            const double stamp = leadingNumber(arg(n));
            if (stamp > 0 && stamp != VersionStamp)
                return std::nullopt;
            break;
        }
        case ModeArg:
            settings.betaFunction = arg(n).compare(QLatin1String("beta"), Qt::CaseInsensitive) == 0;
            break;
        default: // the reserved position
            break;
        }
    }
    return settings;
}

QString App::FindFolders(Settings& settings) const
{
    const auto fail = [](const char* message, const QString& detail) {
        HandleModule::LogError(QStringLiteral("App.FindFolders"), 0, QLatin1String(message));
        return QLatin1String(message) + QStringLiteral(": ") + detail;
    };
    if (settings.dataFolder.isEmpty())
        return fail("DataFolder Error", QStringLiteral("no data folder given"));
    if (!QFileInfo(settings.dataFolder).isDir())
        return fail("DataFolder Error", settings.dataFolder + QStringLiteral(" does not exist"));
    const QString logs = QDir(settings.dataFolder).filePath(QStringLiteral("Logs"));
    if (!QFileInfo(logs).isDir())
        return fail("LogsFolder Error", logs + QStringLiteral(" does not exist"));
    settings.logsFolder = logs;
    HandleModule::setLogsFolder(logs);
    // The executable lies in a folder of its own inside the components folder.
    QDir components = QFileInfo(m_config.executable).absoluteDir();
    if (!components.cdUp())
        return fail("ComponentsFolder Error",
                    components.absolutePath() + QStringLiteral(" has no parent folder"));
    settings.componentsFolder = components.absolutePath();
    return {};
}

int App::ReadUserLimit(QString* complaint)
{
    if (!qEnvironmentVariableIsSet(UserLimitVariable))
        return DefaultUserLimit;
    const QString text = qEnvironmentVariable(UserLimitVariable);
    bool ok = false;
    const int limit = text.trimmed().toInt(&ok);
    if (ok && limit > 0)
        return limit;
    *complaint = QStringLiteral("%1=\"%2\" is no positive number; %3 users allowed")
                     .arg(QLatin1String(UserLimitVariable), text)
                     .arg(DefaultUserLimit);
    return DefaultUserLimit;
}

bool App::Start(const QStringList& arguments)
{
    return guarded("App.Run", [&] {
        std::optional<Settings> settings = ReadArguments(arguments);
        if (!settings) {
            m_keepRunning = false;
            return false;
        }
        HandleModule::setLogsFolder({});
        // Without its folders the service has nowhere to log and nothing to
        // hand its workers; whoever started it learns why, and nothing starts.
        if (const QString missing = FindFolders(*settings); !missing.isEmpty()) {
            platform::systemlog::write(QStringLiteral("KBalancer: ") + missing);
            m_keepRunning = false;
            m_exitCode = MissingFolderExit;
            return false;
        }
        HandleModule::LogError(QStringLiteral("App.Run"), 1,
                               QStringLiteral("args=") + arguments.join(QLatin1Char(' ')));
        QString complaint;
        settings->userLimit = ReadUserLimit(&complaint);
        if (!complaint.isEmpty())
            HandleModule::LogError(QStringLiteral("App.Run"), 0, complaint);
        m_service = std::make_unique<KBalancer>(*this, *settings, m_config.timing);
        m_service->Start();
        return m_keepRunning;
    });
}

int App::Run(const QStringList& arguments)
{
    if (!Start(arguments) || !m_keepRunning)
        return m_exitCode;
    guarded("App.Run", [&] {
        QEventLoop loop;
        m_loop = &loop;
        if (m_keepRunning)
            loop.exec();
        m_loop = nullptr;
    });
    return 0;
}

void App::EndMainLoop()
{
    m_keepRunning = false;
    if (m_loop)
        m_loop->exit(0);
}

QString App::UniqueObjectID()
{
    return guarded("App.UniqueObjectID", [&] {
        const QDateTime now = platform::clock().now();
        const QDate date = now.date();
        const QTime time = now.time();
        const qint64 seconds = time.second() + 60LL * time.minute() + 3600LL * time.hour() +
                               86400LL * date.dayOfYear() + 31622400LL * (date.year() - 2005);
        const auto t = static_cast<qint32>(static_cast<quint32>(seconds));
        const auto r = static_cast<qint32>(m_randomizer.bounded(quint64(2147483648ULL)));
        return ECB16(t) + ECB16(r);
    });
}

QString App::ECB16(qint32 n)
{
    QString digits = QString::number(static_cast<quint32>(n), 16).toUpper();
    for (QChar& c : digits)
        c = QLatin1Char(Substitution[c.isDigit() ? c.unicode() - '0' : c.unicode() - 'A' + 10]);
    while (digits.size() < 6)
        digits.prepend(QLatin1Char(Substitution[0]));
    return digits;
}

} // namespace kestovan::balancer
