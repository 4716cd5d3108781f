// The server access page: internal and external access with their ports and
// fixed addresses, the address filter with its list, TAN access (kept in the
// record, never shown) and the password rule.
#pragma once

#include "desktop/preferences/PrefServerClass.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace kestovan {

class Button;
class MediumCheck;
class MediumEdit;

class ServerAccessPane final : public QWidget, public ServerSetupPage
{
    Q_OBJECT
public:
    explicit ServerAccessPane(QWidget* parent);

    // The model the page's changes go to; none while the page has none.
    void setModel(PrefServerClass* model) { m_model = model; }

    ServerSetupRecord::Form read() const override;
    void fill(const ServerSetupRecord::Form& form) override;
    void enableButtons(bool on) override;

signals:
    // The filter button: the list of approved addresses of the window's server.
    void filterListRequested();

private:
    void modify();
    void internalAccessChanged();
    void externalAccessChanged();

    PrefServerClass* m_model = nullptr;
    MediumEdit* ServerInternalPortEdit;
    MediumEdit* ServerInternalIPEdit;
    MediumCheck* ServerInternalAccessCheck;
    MediumCheck* ServerFilterCheck;
    MediumCheck* ServerTANCheck;
    MediumEdit* ServerExternalPortEdit;
    MediumCheck* ServerExternalAccessCheck;
    MediumCheck* ServerPasswordQualityCheck;
    QLabel* ServerInternalPortTx;
    QLabel* ServerExternalPortTx;
    Button* ServerFilterButton;
    MediumEdit* ServerExternalIPEdit;
    MediumCheck* ServerInternalIPCheck;
    MediumCheck* ServerExternalIPCheck;
    Button* ServerCancelButton;
    Button* ServerSaveButton;
};

} // namespace kestovan
