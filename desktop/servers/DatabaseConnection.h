// One connection of the administration application to a database of the
// shared cluster. Values travel as bound parameters; names that have to be
// written into a statement go through identifier(). The connection works in
// autocommit: every statement takes effect on its own unless begin() opened a
// transaction. Failures are told by SQLSTATE, since the cluster's messages are
// in its own language.
#pragma once

#include "desktop/servers/ConnectionSettings.h"
#include "desktop/servers/QueryResult.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

struct pg_conn;

namespace kestovan {

class DatabaseConnection
{
public:
    static constexpr std::chrono::seconds ConnectTimeout{10};

    explicit DatabaseConnection(ConnectionSettings settings);

    // Opens the connection; true when it is open. A failure leaves its reason
    // in errorMessage().
    bool connect();
    bool isConnected() const;
    const ConnectionSettings& settings() const { return m_settings; }

    // Runs one statement; $1, $2, ... stand for the parameters, a null QString
    // for SQL NULL. The outcome is also kept for hasError() and its companions.
    QueryResult execute(const QString& statement, const QStringList& parameters = {});

    // Loads rows in bulk: `statement` is a COPY ... FROM STDIN, `data` its rows in
    // the text format (tab between fields, \N for NULL, one line per row).
    // True when the cluster took every row; a failure is kept as for execute().
    bool copyIn(const QString& statement, const QByteArray& data);

    bool hasError() const { return m_hasError; }
    const QString& errorCode() const { return m_errorCode; }
    const QString& errorMessage() const { return m_errorMessage; }

    bool begin();
    bool commit();
    void rollback();

    // A name quoted for a statement, exactly as given (no case folding).
    QString identifier(const QString& name) const;
    // A text quoted as a literal, for statements that take no parameters.
    QString literal(const QString& value) const;

private:
    using Escape = char* (*)(pg_conn*, const char*, size_t);
    QString escaped(const QString& text, Escape escape) const;
    void keepOutcome(const QueryResult& result);
    void keepFailure(const QString& code, const QString& message);

    struct Close
    {
        void operator()(pg_conn* connection) const;
    };
    ConnectionSettings m_settings;
    std::unique_ptr<pg_conn, Close> m_connection;
    bool m_hasError = false;
    QString m_errorCode;
    QString m_errorMessage;
};

} // namespace kestovan
