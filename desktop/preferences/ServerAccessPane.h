// The server access page: internal and external access with their ports and
// fixed addresses, the address filter with its list, TAN access (kept in the
// record, never shown) and the password rule.
#pragma once

#include "desktop/preferences/PrefServerClass.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestovan {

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
    QLineEdit* ServerInternalPortEdit;
    QLineEdit* ServerInternalIPEdit;
    QCheckBox* ServerInternalAccessCheck;
    QCheckBox* ServerFilterCheck;
    QCheckBox* ServerTANCheck;
    QLineEdit* ServerExternalPortEdit;
    QCheckBox* ServerExternalAccessCheck;
    QCheckBox* ServerPasswordQualityCheck;
    QLabel* ServerInternalPortTx;
    QLabel* ServerExternalPortTx;
    QPushButton* ServerFilterButton;
    QLineEdit* ServerExternalIPEdit;
    QCheckBox* ServerInternalIPCheck;
    QCheckBox* ServerExternalIPCheck;
    QPushButton* ServerCancelButton;
    QPushButton* ServerSaveButton;
};

} // namespace kestovan
