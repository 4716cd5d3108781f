#include "desktop/core/App.h"

#include "common/Secrets.h"
#include "desktop/core/ComponentPaths.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/KShell.h"
#include "desktop/core/KernelSettings.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <array>

namespace kestovan {
namespace {

App* theApp = nullptr;

// How much of the system's randomness seeds the application's source.
constexpr int SeedWords = 8;

} // namespace

App::App(QObject* parent)
    : QObject(parent), m_pause([](std::chrono::milliseconds ms) {
          QThread::msleep(static_cast<unsigned long>(ms.count()));
      }),
      m_versionQuery([]() -> std::optional<int> { return std::nullopt; })
{
    theApp = this;
}

App::~App()
{
    if (theApp == this)
        theApp = nullptr;
}

App* App::instance()
{
    return theApp;
}

void App::Open()
{
    guarded("App.Open", [&] {
        Loc::Init();

        std::array<quint32, SeedWords> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        m_randomizer = QRandomGenerator(seed.data(), static_cast<qsizetype>(seed.size()));

        GetOSVersion();

        FindFolders(true);
        if (m_quitRequested)
            return;

        HandleModule::CheckSysCtl();
        CheckSecrets();

        if (m_registrySteps)
            m_registrySteps();

        // The main window follows here; InitFinished is set just before it opens.
    });
}

void App::CheckSecrets()
{
    guarded("App.CheckSecrets", [&] {
        // The database password is read from this file wherever a connection
        // is made, and a file that others may read is never used: without a
        // word here, the administrator would not know why it is missing.
        const secrets::Secret secret = secrets::lookup(QStringLiteral("dbpassword"));
        if (secret.source != secrets::Source::TooOpen)
            return;
        const QString text = QStringLiteral("Die Datei ") + QDir::toNativeSeparators(secret.file) +
                             QStringLiteral(" können auch andere Benutzer lesen; sie wird nicht "
                                            "verwendet. Nur ihr Besitzer darf sie lesen "
                                            "(Modus 0600).");
        StatusLog::instance().Log(text);
        dialogs().Message(text);
    });
}

void App::Quit(int code)
{
    m_quitRequested = true;
    m_exitCode = code;
    QCoreApplication::exit(code);
}

int App::OSCodeFor(int version)
{
    struct Generation
    {
        int from;
        int code;
    };
    static constexpr Generation generations[] = {
        {0x1080, 35}, {0x1070, 34}, {0x1060, 33}, {0x1050, 32}};
    for (const Generation& g : generations) {
        if (version >= g.from)
            return g.code;
    }
    return 31;
}

void App::GetOSVersion()
{
    guarded("App.GetOSVersion", [&] {
        if (const std::optional<int> version = m_versionQuery())
            HandleModule::OSVersion = OSCodeFor(*version);
    });
}

App::Command App::run(const QString& program, const QStringList& arguments)
{
    // Masked, every word reaches the program exactly, and the log shows paths
    // with blanks between quotes.
    QStringList words{HandleModule::MaskPath(program)};
    for (const QString& argument : arguments)
        words.append(HandleModule::MaskPath(argument));
    const KShell shell(words, KShell::Mode::Synchronous);
    return {shell.ErrorCode(), shell.CommandLine()};
}

} // namespace kestovan
