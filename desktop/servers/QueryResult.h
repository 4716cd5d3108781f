// The answer to one statement: its rows, or the reason the cluster refused it.
// Owns the libpq result and frees it.
#pragma once

#include <QString>
#include <memory>
#include <optional>

struct pg_result;

namespace kestovan {

class QueryResult
{
public:
    QueryResult() = default; // a statement that was never sent: failed, no rows
    explicit QueryResult(pg_result* result);

    // True when the cluster carried the statement out.
    bool ok() const { return m_ok; }
    // The five-character SQLSTATE of a refusal; the message is in the cluster's
    // language, so decisions go by this code alone.
    const QString& sqlState() const { return m_sqlState; }
    const QString& errorMessage() const { return m_message; }

    int rows() const;
    int columns() const;
    QString columnName(int column) const;
    unsigned columnType(int column) const; // the type's oid
    int column(const QString& name) const; // -1 when the result has no such column

    bool isNull(int row, int column) const;
    QString text(int row, int column) const;                  // empty for NULL
    std::optional<qint64> integer(int row, int column) const; // none for NULL or not a number

private:
    struct Free
    {
        void operator()(pg_result* result) const;
    };
    std::unique_ptr<pg_result, Free> m_result;
    bool m_ok = false;
    QString m_sqlState;
    QString m_message;
};

} // namespace kestovan
