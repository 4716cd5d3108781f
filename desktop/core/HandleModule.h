// The administration application's central exception handler and the state
// that several windows share.
#pragma once

#include "common/Errors.h"
#include "common/Guarded.h"

#include <QString>
#include <exception>

namespace kestovan::HandleModule {

// The system generation in every error code; 0 until start-up has read it.
inline int OSVersion = 0;
// The country that a new server gets unless the administrator picks another.
inline QString HomeCountry = QStringLiteral("DE");
// True while the preferences window is open.
inline bool PrefPanelVisible = false;
// Set by the first write to a server's log in a run, which is preceded by one
// entry about the system.
inline bool SystemInfoLogged = false;

// Writes "[Kestovan Error <place>.<code>] <body>" to the system log and appends
// it to the installation's Logs/KestovanServer.txt, then returns. Never throws.
void HandleException(const std::exception_ptr& error, const QString& place,
                     const QString& text = {});

// The kind number of an error (never 40 for a real error).
int ErrorType(const std::exception_ptr& error);

// "<kind>0.8101.<system>" with the current OSVersion.
QString MakeErrorCode(int kind);

} // namespace kestovan::HandleModule

namespace kestovan {

// Runs `operation` and hands any exception to HandleModule::HandleException
// under `place`; the caller then gets the operation's default result.
template <typename Operation> auto guarded(const char* place, Operation&& operation)
{
    return guardedWith([](const std::exception_ptr& error,
                          const QString& where) { HandleModule::HandleException(error, where); },
                       place, std::forward<Operation>(operation));
}

} // namespace kestovan
