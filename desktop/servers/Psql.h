// The cluster's command-line client, for the steps of a new server that go
// through it. Each statement is one argument of an argument list, never part
// of a shell line; the password travels in the client's environment only.
// Every failure gets a line in the status log.
#pragma once

#include "desktop/servers/ConnectionSettings.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace kestovan {

class Psql
{
public:
    static constexpr std::chrono::minutes Timeout{2};

    // `program` empty: the client of the installed components.
    explicit Psql(ConnectionSettings cluster, QString program = {});

    // Runs one statement in `database`; false when it failed, which is then
    // logged under `place`.
    bool run(const QString& database, const QString& statement, const QString& place) const;
    // Runs a query and gives its rows, one text per row (columns joined by "|");
    // none when it failed, which is then logged under `place`.
    std::optional<QStringList> rows(const QString& database, const QString& query,
                                    const QString& place) const;

    const QString& program() const { return m_program; }

private:
    std::optional<QString> execute(const QString& database, const QString& statement,
                                   const QString& place) const;

    ConnectionSettings m_cluster;
    QString m_program;
};

} // namespace kestovan
