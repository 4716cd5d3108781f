// The balancer's central exception handler and its service log
// "Kestovan_KBalancer_Log.txt", with the error codes every report carries.
//
// Every handler of the service runs its work through guarded(), so that an
// exception is reported under the handler's place and the service goes on.
#pragma once

#include "common/Errors.h"
#include "common/Guarded.h"

#include <QString>
#include <exception>

namespace kestovan::balancer::HandleModule {

inline constexpr auto ServiceLogName = "Kestovan_KBalancer_Log.txt";
// The service log keeps its last 5 MiB.
inline constexpr qint64 ServiceLogKeepBytes = qint64{5} * 1024 * 1024;

// Where the service log lies; empty: nowhere, and every entry is dropped.
// Setting it starts a new run: the next entry is preceded by the system line.
void setLogsFolder(const QString& folder);
QString logsFolder();

// One entry "[<time> <place>[ #<code>]] <message>"; a code of 0 or less shows none.
void LogError(const QString& place, qint64 code, const QString& message);

// Writes "[KBalancer Error <place>.<code>] <text>" to the system log and the
// same text to the service log under the error code. Never throws.
void HandleException(const std::exception_ptr& error, const QString& place,
                     const QString& message = {});

int ErrorType(const std::exception_ptr& error);
QString MakeErrorCode(int kind);
int OSVersion();

// The path in double quotes when it holds a blank, as command lines in the log show it.
QString MaskPath(const QString& path);
// The executable <components>/<name>/<name>, unquoted; empty when it is missing.
QString ComponentItem(const QString& componentsFolder, const QString& name);

} // namespace kestovan::balancer::HandleModule

namespace kestovan::balancer {

// What an error says about itself, for the report's message.
QString errorText(const std::exception_ptr& error);

template <typename Operation> auto guarded(const char* place, Operation&& operation)
{
    return guardedWith(
        [](const std::exception_ptr& error, const QString& where) {
            HandleModule::HandleException(error, where, errorText(error));
        },
        place, std::forward<Operation>(operation));
}

} // namespace kestovan::balancer
