// The two sequences that number new rows of a server database: file ids in
// FILES and mail ids in L_200. A missing sequence is made, becomes its
// column's default and starts above the highest stored id. One that exists is
// moved on when it lags behind the stored ids, so that no id is handed out twice.
#pragma once

#include <QString>
#include <optional>

namespace kestovan {

class DatabaseConnection;

class IdSequences
{
public:
    // `sysdb` may be none; then nothing is done beyond a status-log line.
    explicit IdSequences(DatabaseConnection* sysdb);

    void UpdateFileSequence();
    void UpdateMailSequence();

private:
    // Whether the sequence exists; none when the query was refused.
    std::optional<bool> exists(const QString& sequence);
    // Restarts an existing sequence above `maximum` when its next value is not.
    void catchUp(const QString& place, const QString& sequence, qint64 maximum);

    DatabaseConnection* m_sysdb;
};

} // namespace kestovan
