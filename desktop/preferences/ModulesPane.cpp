#include "desktop/preferences/ModulesPane.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/ModuleFiles.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/preferences/PrefServers.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace kestovan {

using namespace panes;

namespace {

constexpr int FileColumn = 1;
constexpr int RowHeight = 18;

} // namespace

ModulesPane::ModulesPane(QWidget* parent, PrefServers& servers, std::function<QString()> serverId)
    : QWidget(parent), m_servers(servers), m_serverId(std::move(serverId))
{
    setObjectName(QStringLiteral("ModulesPage"));
    auto* heading = label(this, "MediumStatic55", Loc::PrefPanelModules(), MediumText, true);
    ModulesList = new QTreeWidget(this);
    ModulesList->setObjectName(QStringLiteral("ModulesList"));
    ModulesList->setFont(BuilderModule::SystemFont(MediumText, false));
    ModulesList->setColumnCount(2);
    ModulesList->setHeaderHidden(true);
    ModulesList->setRootIsDecorated(false);
    ModulesList->setColumnHidden(FileColumn, true);
    ModulesList->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(RowHeight));
    auto* add = button(this, "ModuleAdd", Loc::PrefPanelModulesAdd());
    ModuleEdit = button(this, "ModuleEdit", Loc::AEdit());
    ModuleDeactivate = button(this, "ModuleDeactivate", Loc::ADeactivate());
    auto* show = button(this, "ModuleShowFolder", Loc::PrefPanelModulesShow());

    place(heading, {227, 43, 295, 16}, Edge::Left | Edge::Top | Edge::Right);
    place(ModulesList, {227, 63, 250, 323});
    place(add, {487, 63, 125, 22}, Edge::Left | Edge::Bottom);
    place(ModuleEdit, {487, 95, 125, 22}, Edge::Left | Edge::Bottom);
    place(ModuleDeactivate, {487, 127, 125, 22}, Edge::Left | Edge::Bottom);
    place(show, {487, 412, 125, 22}, Edge::Left | Edge::Bottom);
    ModuleEdit->setEnabled(false);
    ModuleDeactivate->setEnabled(false);

    connect(ModulesList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const bool selected = !ModulesList->selectedItems().isEmpty();
        ModuleEdit->setEnabled(selected);
        ModuleDeactivate->setEnabled(selected);
    });
    connect(ModulesList, &QTreeWidget::itemDoubleClicked, this,
            [this] { emit moduleEditorRequested(selectedFile()); });
    connect(ModuleEdit, &QPushButton::clicked, this, [this] {
        if (!selectedFile().isEmpty())
            emit moduleEditorRequested(selectedFile());
    });
    connect(add, &QPushButton::clicked, this, [this] { addModule(); });
    connect(ModuleDeactivate, &QPushButton::clicked, this, [this] { deactivateModule(); });
    connect(show, &QPushButton::clicked, this, [this] {
        guarded("PrefPanel.ModuleShowFolder.Action", [&] {
            const QString folder = modulesFolder();
            if (QFileInfo(folder).isDir())
                dialogs().OpenFolder(folder);
        });
    });
}

QString ModulesPane::modulesFolder() const
{
    const std::optional<PrefServer> server = m_servers.server(m_serverId());
    return server ? server->modulesFolder : QString();
}

QString ModulesPane::selectedFile() const
{
    const QList<QTreeWidgetItem*> selected = ModulesList->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(FileColumn);
}

void ModulesPane::ShowModule()
{
    guarded("PrefPanel.ShowModule", [&] {
        ModulesList->clear();
        for (const ModuleFiles::Module& module : ModuleFiles::list(modulesFolder()))
            new QTreeWidgetItem(ModulesList, {module.name, module.fileName});
    });
}

void ModulesPane::addModule()
{
    guarded("PrefPanel.ModuleAdd.Action", [&] {
        const QString folder = modulesFolder();
        if (!QFileInfo(folder).isDir())
            return;
        const QString chosen =
            dialogs().ChooseFile(Loc::PrefPanelModulesAdd(), QString(), QStringLiteral("*.json"));
        if (chosen.isEmpty())
            return;
        const QString failure = ModuleFiles::moveInto(chosen, folder);
        ShowModule();
        dialogs().Message(failure.isEmpty() ? Loc::ModuleManagerAddConfirmation()
                                            : QStringLiteral("Error ") + failure);
    });
}

void ModulesPane::deactivateModule()
{
    guarded("PrefPanel.ModuleDeactivate.Action", [&] {
        const QString file = selectedFile();
        const QString folder = modulesFolder();
        if (file.isEmpty() || !QFileInfo(folder).isDir())
            return;
        const QString failure = ModuleFiles::deactivate(folder, file);
        ShowModule();
        dialogs().Message(failure.isEmpty() ? Loc::ModuleManagerDeactivateConfirmation()
                                            : QStringLiteral("Error ") + failure);
    });
}

} // namespace kestovan
