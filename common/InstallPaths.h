// Every path of the installation, in one place.
//
// The shared folder stands for the machine's shared documents folder. It is the
// setting KESTOVAN_SHARED_DIR, else $XDG_DATA_HOME/kestovan (~/.local/share/kestovan).
// The older layouts and the library folder lie under it too, so one setting
// moves the whole installation. Messages name these folders by their real paths.
#pragma once

#include <QString>

namespace kestovan::paths {

QString shared();          // the shared documents folder
QString sharedLock();      // shared/.kestovan-server.lock: held by the running application
QString root();            // shared/KestovanServer: the shared data root
QString olderRoot();       // shared/Kestovan: the layout of older versions
QString components();      // root/Components
QString configurations();  // root/Configurations
QString logs();            // root/Logs
QString backup();          // root/Backup
QString database();        // root/Database: the shared cluster
QString postgresVersion(); // root/Components/Postgres/120000
QString postgresBin();     // root/Components/Postgres/120000/bin
// The machine's own PostgreSQL programs, where the wrappers in postgresBin()
// lead: the folder found at build time while it holds initdb, else the newest
// major version under /usr/lib/postgresql; empty when there is none.
QString systemPostgresBin();
QString secrets();               // root/secrets
QString library();               // shared/Library/Application Support/Kestovan
QString libraryConfigurations(); // library()/Configurations
QString olderConfigurations();   // olderRoot()/Configurations

// The child of `folder` whose name equals `name` without regard to case; the
// exact path folder/name when there is none, so that it can be created.
QString childNoCase(const QString& folder, const QString& name);

} // namespace kestovan::paths
