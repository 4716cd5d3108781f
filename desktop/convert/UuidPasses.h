// The UUID passes over one server database, as the repair and the conversion
// run them. Each pass opens a connection of its own and leaves by an Error when
// it cannot finish: a connection that can't be opened, a statement the cluster
// refuses, a definition that lacks what it needs, or a stop request. What the
// passes pass over (a table that is not there or lacks a column they read, a
// module file that can't be read) goes to the log.
//
// The repair fills only what is missing: finduuid (the application
// definition's lists), finduuidModule (the lists of the module files) and
// backwardsfileuuidsearch (the files rows, towards their list rows). The
// conversion gives the application definition's lists new UUIDs throughout
// (adduuid) and then fills what the module files' lists still lack
// (adduuidModule).
#pragma once

#include "desktop/convert/UuidEngine.h"
#include "desktop/convert/UuidProgress.h"
#include "desktop/servers/ConnectionSettings.h"

#include <QString>
#include <atomic>
#include <functional>

namespace kestovan {

class UuidPasses
{
public:
    using Log = UuidEngine::Log;

    // `database`: the server's database in the shared cluster. `dataPath`: the
    // server's data folder, whose Modules folder holds the module files.
    // `appDef`: the text of the application definition.
    UuidPasses(ConnectionSettings database, QString dataPath, QString appDef,
               UuidProgress& progress, Log log, const std::atomic<bool>* cancel = nullptr);

    void finduuid();
    void finduuidModule();
    void backwardsfileuuidsearch();

    void adduuid();
    void adduuidModule();

    // The Modules folder of the data folder, found without regard to case.
    QString modulesFolder() const;

private:
    enum class Walk
    {
        Repair,     // names the module and counts the folder's items
        Conversion, // counts lists and rows only
    };
    void appDefinitionPass(ListPass pass);
    void moduleWalk(ListPass pass, Walk walk);
    void connect(DatabaseConnection& db) const;

    ConnectionSettings m_database;
    QString m_dataPath;
    QString m_appDef;
    UuidProgress& m_progress;
    Log m_log;
    const std::atomic<bool>* m_cancel;
};

} // namespace kestovan
