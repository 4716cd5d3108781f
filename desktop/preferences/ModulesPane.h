// The modules page: the module files of the window's server, with adding,
// opening in the module editor, deactivating, and showing the folder.
#pragma once

#include <QWidget>
#include <functional>

namespace kestovan {

class Button;
class MediumList;

class PrefServers;

class ModulesPane final : public QWidget
{
    Q_OBJECT
public:
    ModulesPane(QWidget* parent, PrefServers& servers, std::function<QString()> serverId);

    // Refills the list from the server's modules folder.
    void ShowModule();

    void addModule();
    void deactivateModule();

signals:
    void moduleEditorRequested(const QString& fileName);

private:
    QString modulesFolder() const;
    QString selectedFile() const;

    PrefServers& m_servers;
    std::function<QString()> m_serverId;
    MediumList* ModulesList;
    Button* ModuleEdit;
    Button* ModuleDeactivate;
};

} // namespace kestovan
