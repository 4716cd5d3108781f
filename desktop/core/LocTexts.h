// Every localized text of the application: its name, which is also its lookup
// key after "Loc.", and its default text. Loc.h turns each row into a function.
// A "&" marks a menu mnemonic; "$count" and "$user" are replaced by the callers.
#pragma once

// clang-format off
#define KESTOVAN_LOC_TEXTS(X) \
    /* menus */ \
    X(MenuFile, "&File") \
    X(MenuFileAddServer, "&Add Server...") \
    X(MenuFileRemoveServer, "&Remove Server...") \
    X(MenuFileServerLog, "Server &Log...") \
    X(MenuFilePreferences, "&Preferences...") \
    X(MenuFileQuit, "&Quit") \
    X(MenuFileQuitShortcut, "Cmd+Q") \
    X(MenuEdit, "&Edit") \
    X(MenuEditUndo, "&Undo") \
    X(MenuEditCut, "&Cut") \
    X(MenuEditCopy, "&Copy") \
    X(MenuEditPaste, "&Paste") \
    X(MenuEditClear, "&Löschen") \
    X(MenuEditSelectAll, "Select &All") \
    X(MenuBackup, "&Backup") \
    X(MenuBackupCreate, "&Create") \
    X(MenuBackupCreateComplete, "Create Complete") \
    X(MenuBackupCreateAs, "Create &As...") \
    X(MenuBackupRestoreFrom, "&Restore From...") \
    X(MenuBackupOpenLog, "Open Backup &Log") \
    X(MenuHelp, "&Help") \
    X(MenuHelpManual, "Kestovan Server &Manual") \
    X(MenuHelpSupportPage, "&Support Page") \
    X(MenuHelpKestovanHome, "&Kestovan Home") \
    X(MenuHelpAbout, "&About Kestovan Server...") \
    /* web addresses and the about box; the one place that names our web site */ \
    X(KestovanURL, "https://www.kestovan.example/") \
    X(KestovanURLSupport, "https://www.kestovan.example/support/") \
    X(KestovanURLManual, "https://www.kestovan.example/manual/") \
    X(AboutWindowCopyright, "© Kestovan. All rights reserved.\rKestovan and Kestovan Server are trademarks of Kestovan.") \
    X(AboutWindowVisitWebsite, "Please visit our website: www.kestovan.example") \
    /* server status and main window */ \
    X(ServerStatusInactive, "InACTIVE") \
    X(ServerStatusStarting, "Starting") \
    X(ServerStatusActive, "ACTIVE") \
    X(ServerStatusClosing, "Closing (some seconds...)") \
    X(ServerStatusIncomplete, "Not completely created") \
    X(MainWindowStartServer, "Start Server") \
    X(MainWindowStopServer, "Stop Server") \
    X(MainWindowActivateServer, "Activate Server") \
    X(MainWindowDeactivateServer, "Deactivate Server") \
    X(MainWindowStartSystem, "Start System") \
    X(MainWindowStopSystem, "Stop System") \
    X(MainWindowRemoveUser, "Remove user") \
    X(MainWindowUpdateUserCount, "$user logged in") \
    X(MainWindowStartButtonAskUserCount, "$count users are connected to the server. If you stop the server now, all unsaved data of these users will be lost. Do you want to continue?") \
    X(MainWindowDataFolderNotFound, "Data folder of this server not found.") \
    X(MainWindowRemoveServerAsk, "Do you really want to remove this server?") \
    X(MainWindowRemoveServerConfirm, "The server configuration was removed. Please remove the database folder manually.") \
    X(MainWindowRemoveServerFailed, "The server configuration could not be removed.") \
    X(MainWindowPathNotSendable, "The server cannot be given this path: it holds a control character.") \
    X(DatabaseAlreadyRunning, "Database is already running. Please first stop other Kestovan versions.") \
    X(AppDefaultFolderCreationFailed, "The default folder for the database could not be created. Please select another folder.") \
    /* backup and restore */ \
    X(BackupSelectRestoreFile, "Select backup file") \
    X(MenuBackupRestoreCancelled, "Restore cancelled") \
    X(MenuBackupRestoreDisconnect, "Restore: Disconnecting database") \
    X(RestoreProgress, "Restore in progress") \
    X(RestoreCompleted, "Restore completed") \
    X(RestoreRestart, "Restarting database") \
    X(RestoreRestartCompleted, "Restore and restart completed") \
    X(RestoreFailed, "Restore of backup failed. Please contact our customer support.") \
    /* add-server dialog */ \
    X(AddServerDialog, "Add server") \
    X(PrefPanelGeneralCountry, "Country") \
    X(AddServerDialogConfirm, "On server startup a new database will be created. Login from client with user \"admin\" and passwort \"pelux\".") \
    X(AddServerDialogModulesFolderError, "Error: The folder \"Modules\" can not be placed inside the folder \"Database\". Please move the folder \"Modules\" one level higher.") \
    X(AddServerDialogStartSystemFirst, "The system is not running. Please start the system first, then add the server.") \
    X(AddServerDialogNoDataFolder, "Please select a data folder.") \
    X(AddServerDialogLineBreak, "The server name and the data folder may not contain a line break.") \
    X(AddServerDialogNoFreePort, "There is no free port range left for another server.") \
    X(AddServerDialogFailed, "The server could not be created. What was made for it has been removed again; the status log tells why.") \
    X(AddServerDialogFailedLeft, "The server could not be created. Not all that was made for it could be removed again; still there: %1. The status log tells why.") \
    X(IncompleteServerAsk, "The server %1 was not completely created: its making was cut off, and its database lacks %2 parts (%3). It does not start until it is completed or removed (File > Remove Server).") \
    X(IncompleteServerComplete, "Complete") \
    X(IncompleteServerFailed, "The server %1 could not be completed; still missing: %2 parts (%3). It stays stopped; the status log tells why.") \
    /* preferences window and its pages */ \
    X(PrefPanelTitle, "Preferences") \
    X(PrefPanelGeneral, "General") \
    X(PrefPanelServer, "Server") \
    X(PrefPanelBackup, "Backup") \
    X(PrefPanelModules, "Modules") \
    X(PrefPanelDatabase, "Database") \
    X(PrefPanelServerStartFirst, "Please start the server first.") \
    X(PrefPanelServerQuitFirst, "Please stop the server first.") \
    X(PrefPanelGeneralServerID, "Server ID") \
    X(PrefPanelGeneralServerName, "Server name") \
    X(PrefPanelGeneralInternalPort, "Internal port") \
    X(PrefPanelGeneralDataPath, "Data folder") \
    X(PrefPanelGeneralNameError, "Please enter a server name.") \
    X(PrefPanelGeneralPortRange, "The internal port must be between 10,000 and 44,000.") \
    X(PrefPanelGeneralNoDatabase, "The selected folders does not contain a database.") \
    X(PrefPanelServerHelp, "Changes will be applied upon next server start.") \
    X(PrefPanelServerIP, "IP") \
    X(PrefPanelServerIPHelp, "Change only if multiple network connections are available.") \
    X(PrefPanelServerPort, "Port") \
    X(PrefPanelServerPortHelp, "Internal and external Port need to differ.") \
    X(PrefPanelServerInternalAccess, "Internal Access") \
    X(PrefPanelServerInternalAccessHelp, "Access via dynamic internal ports after login (maximum speed). External Access still possible if you don't activate firewall and IP blocking.") \
    X(PrefPanelServerExternalAccess, "External access") \
    X(PrefPanelServerExternalAccessHelp, "Access via this port only (needs to be enabled in router and firewall).") \
    X(PrefPanelServerBlock, "Block clients with unknown IP address") \
    X(PrefPanelServerBlockHelp, "Limits access to specific IP adresses.") \
    X(PrefPanelServerTAN, "Enable acces with TAN") \
    X(PrefPanelServerTANHelp, "Access with unknown IP, if the proper TAN was entered.") \
    X(PrefPanelServerQuality, "High password quality required") \
    X(PrefPanelServerQualityHelp, "Requires a minimum lenght of 6 characters including 1 number.") \
    X(PrefPanelServerEditFilter, "Edit list of approved IP addresses...") \
    X(IPFilterTitle, "Approved IP addresses") \
    X(PrefPanelBackupHelp, "Automatically creates backup. Additionally, you should make a manual backup regularily on an external medium e.g. DVD. Keep separately e.g. bank safe.") \
    X(PrefPanelBackupInterval, "Backup interval") \
    X(PrefPanelBackupIntervalMulti, "Multiple times daily") \
    X(PrefPanelBackupIntervalDaily, "Daily") \
    X(PrefPanelBackupIntervalWeekly, "Weekly") \
    X(PrefPanelBackupIntervalMonthly, "Monthly") \
    X(PrefPanelBackupTime, "Time") \
    X(PrefPanelBackupKeep, "Max. number of copies") \
    X(PrefPanelBackupKeepFirstOfMonth, "Keep first backup of each month") \
    X(PrefPanelBackupTarget, "Backup target folder") \
    X(PrefPanelBackupSelectFolder, "Select folder...") \
    X(PrefPanelModulesAdd, "Add Module") \
    X(PrefPanelModulesShow, "Show modules folder") \
    X(PrefPanelModulesBroken, "%1 (broken: not a module file)") \
    X(ModuleManagerAddConfirmation, "The module has been added. Please restart the server to activate it.") \
    X(ModuleManagerDeactivateConfirmation, "Module has been moved to the \"Deactivated Modules\" folder. To activate the changes, please restart the server.") \
    X(PrefPanelToolsKillall, "Kill ALL Kestovanprocesses!") \
    X(PrefPanelToolsKillallButton, "KILLALL") \
    X(PrefPanelToolsUUID, "Check empty UUID'S and repair") \
    X(PrefPanelToolsUUIDButton, "Find empty UUID'S") \
    /* module editor and module export */ \
    X(ModuleManager, "Modules manager") \
    X(ModuleManagerExport, "Export") \
    X(ModuleManagerExportError, "The module could not be exported.") \
    X(ModuleManagerSaveChanges, "Do you want to save changes?") \
    X(ModuleManagerIfDontSave, "If you don't save, your changes will be lost.") \
    X(ModuleManagerProtectedError, "This action is not allowed because the module is protected.") \
    X(ModuleManagerGroupFields, "Fields") \
    X(ModuleManagerGroupLists, "Lists") \
    X(ModuleManagerGroupValueLists, "Value lists") \
    X(ModuleManagerGroupCounters, "Counters") \
    X(ModuleManagerGroupNavigationBar, "Navigation bar") \
    X(ModuleManagerGroupModuleSettings, "Module settings") \
    X(ModuleManagerGroupInfo, "Module info") \
    X(ModuleManagerGroupText, "Text") \
    X(ModuleManagerGroupGraphics, "Graphics") \
    X(ModuleManagerGroupColors, "Colors") \
    X(ModuleManagerGroupDocuments, "Documents") \
    X(ModuleManagerGroupReports, "Reports") \
    X(ModuleManagerGroupStyles, "Style sheets") \
    X(ModuleManagerGroupPrintForms, "Print forms") \
    X(ModuleExport, "Export module") \
    X(ModuleExportExport, "Export") \
    X(ModuleExportName, "Module name") \
    X(ModuleExportVersion, "Version") \
    X(ModuleExportBeta, "Beta") \
    X(ModuleExportDeveloper, "Developer") \
    X(ModuleExportEmail, "Email") \
    X(ModuleExportWebsite, "Website") \
    X(ModuleExportProtected, "Protected") \
    X(ModuleExportPassword, "Password") \
    X(ModuleExportGetID, "Get ID") \
    X(ModuleExportID, "Module ID") \
    /* common answers and buttons */ \
    X(AAdd, "Add") \
    X(ACancel, "Cancel") \
    X(ACopy, "Copy") \
    X(ADeactivate, "Deactivate") \
    X(ADiscard, "Discard") \
    X(AEdit, "Edit") \
    X(APaste, "Paste") \
    X(ARemove, "Remove") \
    X(ASave, "Save") \
    X(ASaveChanges, "Do you want to save your changes?") \
    X(AStop, "Stop")
// clang-format on
