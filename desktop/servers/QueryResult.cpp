/*
 * Turns a raw libpq result into plain Qt values: the constructor decides success once and keeps
 * the error texts, and the row readers build on that verdict. Cell reads pass through isNull,
 * which holds the range check for text and integer.
 */
#include "desktop/servers/QueryResult.h"

#include <libpq-fe.h>

namespace kestovan {

void QueryResult::Free::operator()(pg_result* result) const
{
    PQclear(result);
}

QueryResult::QueryResult(pg_result* result) : m_result(result)
{
    if (!result) {
        m_message = QStringLiteral("no answer from the database");
        return;
    }
    const ExecStatusType status = PQresultStatus(result);
    m_ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!m_ok) {
        m_sqlState = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        m_message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    }
}

int QueryResult::rows() const
{
    // Zero for a failed statement makes a loop over its rows end at once, and makes isNull true
    // for any cell.
    return m_ok ? PQntuples(m_result.get()) : 0;
}

int QueryResult::columns() const
{
    return m_ok ? PQnfields(m_result.get()) : 0;
}

QString QueryResult::columnName(int column) const
{
    return QString::fromUtf8(PQfname(m_result.get(), column));
}

unsigned QueryResult::columnType(int column) const
{
    return PQftype(m_result.get(), column);
}

int QueryResult::column(const QString& name) const
{
    for (int i = 0; i < columns(); ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool QueryResult::isNull(int row, int column) const
{
    // The range tests must come first, so that libpq is asked only about a cell that exists.
    return row < 0 || row >= rows() || column < 0 || column >= columns() ||
           PQgetisnull(m_result.get(), row, column);
}

QString QueryResult::text(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, column));
}

std::optional<qint64> QueryResult::integer(int row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    bool ok = false;
    // "42" gives 42, while "4.2" or a boolean's "t" clears the flag and gives none.
    const qint64 value = text(row, column).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace kestovan
