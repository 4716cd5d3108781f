#include "desktop/monitor/Tools.h"

#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/ShellForm.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ConfigurationFile.h"
#include "desktop/monitor/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

namespace kestovan::Tools {
namespace {

KMonitor::Registry& registry()
{
    KMonitor::Registry* current = KMonitor::Registry::instance();
    if (!current)
        throw Error(ErrorKind::NilObject, QStringLiteral("KMonitor"));
    return *current;
}

bool holdsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

} // namespace

QString CreateUID()
{
    return guarded("App.CreateUID", [&] {
        QRandomGenerator* source =
            App::instance() ? &App::instance()->Randomizer() : QRandomGenerator::global();
        const QLatin1String alphabet(IdentifierAlphabet);
        QString id;
        for (int i = 0; i < IdentifierLength; ++i)
            id += alphabet.at(static_cast<qsizetype>(source->bounded(alphabet.size())));
        return id;
    });
}

QString GetFreeUID()
{
    QString id;
    do {
        id = CreateUID();
    } while (!CheckFreeUID(id));
    return id;
}

bool CheckFreeUID(const QString& id)
{
    const KMonitor::Registry& monitor = registry();
    if (monitor.ServerNum(id) != 0)
        return false;
    const QString folders[] = {BuilderModule::ConfigurationsFolder.isEmpty()
                                   ? paths::configurations()
                                   : BuilderModule::ConfigurationsFolder,
                               paths::libraryConfigurations(), paths::olderConfigurations()};
    for (const QString& folder : folders) {
        if (KMonitor::ConfigurationFile::serverFile(folder, id).isEmpty())
            return false;
        if (QFileInfo::exists(paths::childNoCase(folder, id + QStringLiteral(".conf"))))
            return false;
    }
    return true;
}

int GetFreePort()
{
    const KMonitor::Registry& monitor = registry();
    if (monitor.lastIndex() == 0)
        return static_cast<int>(monitor.firstBasePort);
    qint64 highest = monitor.firstBasePort;
    for (qint64 i = 1; i <= monitor.lastIndex(); ++i)
        highest = std::max(highest, monitor.existingServer(i).BasePort);
    qint64 port = highest + BasePortStep;
    // The supervisor's block may lie anywhere: the next step past it is free.
    while (monitor.portNeighbour(port) && port + KMonitor::ServerClass::HighestPortOffset <= 65535)
        port += BasePortStep;
    if (port + KMonitor::ServerClass::HighestPortOffset > 65535)
        return 0;
    return static_cast<int>(port);
}

bool CreateTempServerConf(const QString& name, const QString& id, const QString& dataFolder)
{
    return guarded("Tools.CreateTempServerConf", [&] {
        if (name.isEmpty()) {
            dialogs().Message(Loc::PrefPanelGeneralNameError());
            return false;
        }
        if (holdsLineBreak(name) || holdsLineBreak(id) || holdsLineBreak(dataFolder)) {
            log(QStringLiteral("Tools.CreateTempServerConf: Zeilenumbruch in einem Wert, nichts "
                               "geschrieben."));
            return false;
        }
        const int port = GetFreePort();
        if (port == 0) {
            log(QStringLiteral("Tools.CreateTempServerConf: kein freier Basisport mehr."));
            return false;
        }
        const QString path =
            KMonitor::ConfigurationFile::serverFile(BuilderModule::ConfigurationsFolder, id);
        if (BuilderModule::ConfigurationsFolder.isEmpty() || path.isEmpty()) {
            log(QStringLiteral("Tools.CreateTempServerConf: ") + id +
                QStringLiteral(" ergibt keinen Dateinamen im Konfigurationsordner."));
            return false;
        }
        const QString encodedName = QString::fromUtf8(BuilderModule::EncodeHTML(name));
        const QString data = toShellForm(QDir::toNativeSeparators(dataFolder));
        const QStringList lines{QStringLiteral("id:") + id,
                                QStringLiteral("name:") + encodedName,
                                QStringLiteral("baseport:") + QString::number(port),
                                QStringLiteral("datapath:") + data,
                                QStringLiteral("autostart:False"),
                                QStringLiteral("dbversion:080422"),
                                QStringLiteral("hide:False")};
        const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        if (QString error; !replaceFile(path, bytes, &error)) {
            log(QStringLiteral("Tools.CreateTempServerConf: ") + QDir::toNativeSeparators(path) +
                QStringLiteral(" konnte nicht geschrieben werden: ") + error);
            return false;
        }
        log(QDir::toNativeSeparators(path) + QStringLiteral(" written with:"));
        for (const QString& line :
             {lines[0], lines[1], lines[2], lines[3], lines[4], lines[6], lines[5]})
            log(line);
        KMonitor::Registry& monitor = registry();
        monitor.ReadConfigurations(true);
        Q_EMIT monitor.serverSelectionRequested(id);
        return true;
    });
}

} // namespace kestovan::Tools
