/*
 * Wraps one libpq connection: connect() opens it from the stored settings, execute() and copyIn()
 * run statements on it, and the unique_ptr closes it. These three record their outcome in the same
 * error fields, so a caller has to read them before the next statement overwrites them. begin()
 * and commit() go through execute() and share that state, while rollback() puts an earlier failure
 * back.
 */
#include "desktop/servers/DatabaseConnection.h"

#include "common/Errors.h"

#include <QByteArray>
#include <algorithm>
#include <libpq-fe.h>
#include <vector>

namespace kestovan {

namespace {

// "connection_does_not_exist": what a statement on a closed connection reports.
constexpr auto NotConnectedState = "08003";

// Notices ("column already exists, skipping" and the like) are not failures and
// would otherwise go to standard error.
void ignoreNotice(void*, const char*) {}

} // namespace

void DatabaseConnection::Close::operator()(pg_conn* connection) const
{
    // PQfinish frees the object as well as closing the socket, and libpq wants it called even for
    // a connection that failed to open.
    PQfinish(connection);
}

DatabaseConnection::DatabaseConnection(ConnectionSettings settings)
    : m_settings(std::move(settings))
{
}

bool DatabaseConnection::connect()
{
    // The key and value lists hold bare pointers into these arrays, so the arrays have to live
    // until PQconnectdbParams returns.
    const QByteArray host = m_settings.host.toUtf8();
    const QByteArray address = m_settings.address.toUtf8();
    const QByteArray port = QByteArray::number(m_settings.port);
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    const QByteArray application = m_settings.applicationName.toUtf8();
    const QByteArray timeout = QByteArray::number(static_cast<qint64>(ConnectTimeout.count()));

    std::vector<const char*> keys{"host",
                                  "hostaddr",
                                  "port",
                                  "user",
                                  "dbname",
                                  "application_name",
                                  "connect_timeout",
                                  "client_encoding"};
    // libpq pairs the two lists by position: a key added above needs its value at the same index
    // here.
    std::vector<const char*> values{
        host.constData(),     address.constData(),     port.constData(),    user.constData(),
        database.constData(), application.constData(), timeout.constData(), "UTF8"};
    // With no password in the list, libpq falls back to its own sources, such as PGPASSWORD or the
    // password file.
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    // A null key is how libpq finds the end of the lists.
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // On a reconnect the new attempt runs first and reset() closes the old connection afterwards,
    // whether or not the attempt succeeded.
    m_connection.reset(PQconnectdbParams(keys.data(), values.data(), 0));
    // PQconnectdbParams gives null only when memory runs out. Any other failure gives an object
    // with a bad status, and its message has to be copied before reset() frees it.
    if (!m_connection || PQstatus(m_connection.get()) != CONNECTION_OK) {
        m_hasError = true;
        m_errorCode = QString::fromLatin1(NotConnectedState);
        m_errorMessage = m_connection
                             ? QString::fromUtf8(PQerrorMessage(m_connection.get())).trimmed()
                             : QStringLiteral("out of memory");
        m_connection.reset();
        return false;
    }
    PQsetNoticeProcessor(m_connection.get(), ignoreNotice, nullptr);
    m_hasError = false;
    m_errorCode.clear();
    m_errorMessage.clear();
    return true;
}

bool DatabaseConnection::isConnected() const
{
    // PQstatus tells the last known state without asking the server, so a dropped connection may
    // show only once a statement has failed on it.
    return m_connection && PQstatus(m_connection.get()) == CONNECTION_OK;
}

QueryResult DatabaseConnection::execute(const QString& statement, const QStringList& parameters)
{
    if (!isConnected()) {
        m_hasError = true;
        m_errorCode = QString::fromLatin1(NotConnectedState);
        m_errorMessage = QStringLiteral("not connected to the database");
        return {};
    }
    std::vector<QByteArray> encoded;
    encoded.reserve(static_cast<size_t>(parameters.size()));
    std::vector<const char*> values;
    for (const QString& p : parameters) {
        // The pointers in `values` lead into `encoded`, which therefore has to outlive the call
        // below. The test is isNull(), not isEmpty(): QString("") travels as an empty text and
        // only a null QString becomes SQL NULL.
        encoded.push_back(p.toUtf8());
        values.push_back(p.isNull() ? nullptr : encoded.back().constData());
    }
    // With no type list the cluster infers each parameter's type; with no lengths or formats the
    // values count as zero-terminated text, and the final 0 asks for text results. PQexecParams
    // accepts just one statement per call.
    QueryResult result(PQexecParams(m_connection.get(), statement.toUtf8().constData(),
                                    static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0));
    m_hasError = !result.ok();
    m_errorCode = result.sqlState();
    m_errorMessage = result.errorMessage();
    return result;
}

bool DatabaseConnection::copyIn(const QString& statement, const QByteArray& data)
{
    // Rows travel in slices, so that a large load is never copied again whole.
    constexpr qsizetype SliceBytes = 1 << 20;
    if (!isConnected()) {
        keepFailure(QString::fromLatin1(NotConnectedState),
                    QStringLiteral("not connected to the database"));
        return false;
    }
    pg_conn* connection = m_connection.get();
    pg_result* start = PQexec(connection, statement.toUtf8().constData());
    if (PQresultStatus(start) != PGRES_COPY_IN) {
        const QueryResult refused(start);
        keepOutcome(refused);
        // The flag is set by hand because the result need not be an error: a plain SELECT
        // succeeds, yet it opens no COPY and no row was loaded.
        m_hasError = true;
        return false;
    }
    PQclear(start);
    bool sent = true;
    // 2.5 MiB of data goes out as slices at 0, 1 and 2 MiB, the last one half a MiB long; empty
    // data sends no slice. A slice may end in the middle of a row, since COPY reads its input as
    // one stream of bytes.
    for (qsizetype at = 0; at < data.size() && sent; at += SliceBytes) {
        const qsizetype length = std::min(SliceBytes, data.size() - at);
        sent = PQputCopyData(connection, data.constData() + at, static_cast<int>(length)) == 1;
    }
    // The COPY has to be ended in both cases before its result can be read. A message in place of
    // null makes the cluster fail the load, so that a partly sent one is not kept.
    PQputCopyEnd(connection, sent ? nullptr : "the rows could not be sent");
    // The outcome of the load; a broken connection gives none.
    bool ok = false;
    bool failed = false;
    // libpq counts the command as finished only once PQgetResult has returned null, so the loop
    // goes on after a failure. The first failure is the one kept; later results do not replace it.
    while (pg_result* raw = PQgetResult(connection)) {
        const QueryResult outcome(raw);
        if (!outcome.ok() && !failed) {
            keepOutcome(outcome);
            failed = true;
        }
        ok = ok || outcome.ok();
    }
    // Neither flag is set when no result arrived at all; the reason then has to come from the
    // connection itself.
    if (!ok && !failed)
        keepFailure(QString::fromLatin1(NotConnectedState),
                    QString::fromUtf8(PQerrorMessage(connection)).trimmed());
    if (ok && !failed)
        keepFailure({}, {});
    return ok && !failed;
}

void DatabaseConnection::keepOutcome(const QueryResult& result)
{
    m_hasError = !result.ok();
    m_errorCode = result.sqlState();
    m_errorMessage = result.errorMessage();
}

void DatabaseConnection::keepFailure(const QString& code, const QString& message)
{
    // Two empty strings clear the state, which is how copyIn() records a success.
    m_hasError = !message.isEmpty() || !code.isEmpty();
    m_errorCode = code;
    m_errorMessage = message;
}

bool DatabaseConnection::begin()
{
    return execute(QStringLiteral("BEGIN")).ok();
}

bool DatabaseConnection::commit()
{
    return execute(QStringLiteral("COMMIT")).ok();
}

void DatabaseConnection::rollback()
{
    // The failure that led here stays the one reported.
    const bool hadError = m_hasError;
    const QString code = m_errorCode;
    const QString message = m_errorMessage;
    execute(QStringLiteral("ROLLBACK"));
    // execute() has just overwritten the fields with the outcome of ROLLBACK, so the copies go
    // back. If there was no earlier error, a failure of ROLLBACK itself stays visible.
    if (hadError) {
        m_hasError = true;
        m_errorCode = code;
        m_errorMessage = message;
    }
}

QString DatabaseConnection::identifier(const QString& name) const
{
    return escaped(name, PQescapeIdentifier);
}

QString DatabaseConnection::literal(const QString& value) const
{
    return escaped(value, PQescapeLiteral);
}

// Quoting depends on the connection's character encoding, so it needs an open connection. For
// example, identifier() turns my"db into "my""db", with the outer quotes included. Unlike
// execute(), this throws on failure and leaves the error fields alone.
QString DatabaseConnection::escaped(const QString& text, Escape escape) const
{
    if (!isConnected())
        throw Error(ErrorKind::NilObject, QStringLiteral("not connected to the database"));
    const QByteArray utf8 = text.toUtf8();
    char* quoted = escape(m_connection.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    // libpq returns null for text that is not valid in the connection's encoding, or when memory
    // runs out.
    if (!quoted)
        throw Error(ErrorKind::UnsupportedFormat, QStringLiteral("text cannot be quoted: ") + text);
    QString out = QString::fromUtf8(quoted);
    // The buffer was allocated by libpq and has to go back through PQfreemem, after its text has
    // been copied.
    PQfreemem(quoted);
    return out;
}

} // namespace kestovan
