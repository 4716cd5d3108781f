/*
 * Shows a server's module files in a two-column list and turns the buttons beside it into file
 * moves, folder opening and a signal that asks for the module editor. The server is looked up
 * afresh through m_serverId whenever its folder is needed, so the page follows whichever server
 * the callback names and stores no path. The list stays empty until ShowModule reads the folder;
 * adding and deactivating call it again once a move has been tried. m_servers is held by reference
 * and must outlive the page.
 */
#include "desktop/preferences/ModulesPane.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/ModuleFiles.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/preferences/PrefServers.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>

namespace kestovan {

using namespace panes;

namespace {

// The hidden column with the whole file name, by which a row is acted on. The visible text cannot
// serve for that: "a.json" and "a.b.json" both show "a", and a broken module shows a different
// wording.
constexpr int FileColumn = 1;

// "Error " and the system's code, as the page's text has it; the reason in
// words on a line of its own.
QString failureMessage(const ModuleFiles::Failure& failure)
{
    return QStringLiteral("Error ") + QString::number(failure.code) + QLatin1Char('\n') +
           failure.reason;
}

} // namespace

ModulesPane::ModulesPane(QWidget* parent, PrefServers& servers, std::function<QString()> serverId)
    : QWidget(parent), m_servers(servers), m_serverId(std::move(serverId))
{
    designPage(this);
    setObjectName(QStringLiteral("ModulesPage"));
    auto* heading = label(this, "MediumStatic55", Loc::PrefPanelModules(), Text::Medium, true);
    ModulesList = list(this, "ModulesList", 2);
    auto* add = button(this, "ModuleAdd", Loc::PrefPanelModulesAdd());
    ModuleEdit = button(this, "ModuleEdit", Loc::AEdit());
    ModuleDeactivate = button(this, "ModuleDeactivate", Loc::ADeactivate());
    auto* show = button(this, "ModuleShowFolder", Loc::PrefPanelModulesShow());

    placeOnPage(heading, {227, 43, 295, 16}, TopLeftRight);
    // The list grows with a taller window; the buttons beside it stay with
    // its first rows, "Show modules folder" with its bottom.
    placeOnPage(ModulesList, {227, 63, 250, 323}, Anchor::Left | Anchor::Top | Anchor::Bottom);
    placeOnPage(add, {487, 63, 125, 22});
    placeOnPage(ModuleEdit, {487, 95, 125, 22});
    placeOnPage(ModuleDeactivate, {487, 127, 125, 22});
    placeOnPage(show, {487, 412, 125, 22}, LeftBottom);
    // Nothing is selected yet; from here on the selection handler below keeps both buttons in step
    // with the list.
    ModuleEdit->Enable(false);
    ModuleDeactivate->Enable(false);

    connect(ModulesList, &MediumList::itemSelectionChanged, this, [this] {
        const bool selected = !ModulesList->selectedItems().isEmpty();
        ModuleEdit->Enable(selected);
        ModuleDeactivate->Enable(selected);
    });
    connect(ModulesList, &MediumList::itemDoubleClicked, this,
            [this] { emit moduleEditorRequested(selectedFile()); });
    connect(ModuleEdit, &Button::Action, this, [this] {
        if (!selectedFile().isEmpty())
            emit moduleEditorRequested(selectedFile());
    });
    connect(add, &Button::Action, this, [this] { addModule(); });
    connect(ModuleDeactivate, &Button::Action, this, [this] { deactivateModule(); });
    connect(show, &Button::Action, this, [this] {
        guarded("PrefPanel.ModuleShowFolder.Action", [&] {
            const QString folder = modulesFolder();
            if (QFileInfo(folder).isDir())
                dialogs().OpenFolder(folder);
        });
    });
}

QString ModulesPane::modulesFolder() const
{
    // An unknown server gives an empty path, which the callers treat as no folder: the list comes
    // out empty, and adding, deactivating and showing the folder return without a message.
    const std::optional<PrefServer> server = m_servers.server(m_serverId());
    return server ? server->modulesFolder : QString();
}

QString ModulesPane::selectedFile() const
{
    return ModulesList->Get(FileColumn);
}

void ModulesPane::ShowModule()
{
    guarded("PrefPanel.ShowModule", [&] {
        ModulesList->clear();
        for (const ModuleFiles::Module& module : ModuleFiles::list(modulesFolder()))
            ModulesList->Add(module.broken ? Loc::PrefPanelModulesBroken().arg(module.name)
                                           : module.name,
                             module.fileName);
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
        // The chosen file is moved, not copied: on success it is gone from where it was picked.
        const std::optional<ModuleFiles::Failure> failure = ModuleFiles::moveInto(chosen, folder);
        // Refilled before the message and after a failure too, so that the list shows what the
        // folder really holds while the text is being read.
        ShowModule();
        dialogs().Message(failure ? failureMessage(*failure) : Loc::ModuleManagerAddConfirmation());
    });
}

void ModulesPane::deactivateModule()
{
    guarded("PrefPanel.ModuleDeactivate.Action", [&] {
        // Taken before ShowModule clears the list, and the selected row with it.
        const QString file = selectedFile();
        const QString folder = modulesFolder();
        if (file.isEmpty() || !QFileInfo(folder).isDir())
            return;
        const std::optional<ModuleFiles::Failure> failure = ModuleFiles::deactivate(folder, file);
        ShowModule();
        dialogs().Message(failure ? failureMessage(*failure)
                                  : Loc::ModuleManagerDeactivateConfirmation());
    });
}

} // namespace kestovan
