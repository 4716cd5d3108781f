#include "desktop/convert/ConvertOpeners.h"

#include "desktop/convert/betaconverter.h"
#include "desktop/convert/checkUUID.h"
#include "desktop/core/BundleResources.h"

#include <QApplication>

namespace kestovan {

namespace {

QWidget* ownerOr(QWidget* parent)
{
    return parent ? parent : QApplication::activeWindow();
}

} // namespace

bool openBetaConverter(const QString& id, int basePort, const QString& dataPath,
                       bool createRegister, const std::function<void()>& stopServer,
                       QWidget* parent)
{
    return runBetaConverter(
        BetaConversion::Settings::installed(id, basePort, dataPath, createRegister, AppDef()),
        stopServer, parent);
}

bool runBetaConverter(BetaConversion::Settings settings, const std::function<void()>& stopServer,
                      QWidget* parent)
{
    betaconverter window(std::move(settings), ownerOr(parent));
    if (stopServer)
        QObject::connect(&window, &betaconverter::serverStopRequested, &window, stopServer);
    window.exec();
    return window.succeeded();
}

void openUuidRepair(const QString& serverId, const QString& dataPath, QWidget* parent)
{
    checkUUID window(serverId, ConnectionSettings::forDatabase(serverId.toLower()), dataPath,
                     AppDef(), ownerOr(parent));
    window.exec();
}

} // namespace kestovan
