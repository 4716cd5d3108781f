/*
 * Turns exceptions into numbered kinds and builds the texts that report them. kindOf() gives the
 * kind of a caught exception, and that number can go into makeErrorCode() with a system code. The
 * report body uses the same time format as sqlDateTime().
 */
#include "common/Errors.h"

#include <new>
#include <nlohmann/json.hpp>
#include <regex>
#include <typeinfo>

namespace kestovan {

Error::Error(ErrorKind kind, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

ErrorKind kindOf(const std::exception_ptr& error, bool distinguishSearchPattern)
{
    if (!error)
        return ErrorKind::NoException;
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr; the first matching
        // handler decides the kind.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::RegExSearchPattern && !distinguishSearchPattern)
            return ErrorKind::RegEx;
        return e.kind();
    } catch (const std::regex_error&) {
        return ErrorKind::RegEx;
    } catch (const std::out_of_range&) {
        // The JSON library's out_of_range does not derive from the standard one, so it needs its
        // own handler to give the same kind.
        return ErrorKind::OutOfBounds;
    } catch (const nlohmann::json::out_of_range&) {
        return ErrorKind::OutOfBounds;
    } catch (const nlohmann::json::type_error&) {
        return ErrorKind::TypeMismatch;
    } catch (const nlohmann::json::parse_error&) {
        return ErrorKind::UnsupportedFormat;
    } catch (const std::bad_cast&) {
        return ErrorKind::IllegalCast;
    } catch (const std::bad_alloc&) {
        return ErrorKind::OutOfMemory;
    } catch (...) {
        return ErrorKind::Other;
    }
}

// Kind 56 with system code 7 gives "560.8101.07"; both numbers are padded to two digits, and
// longer ones are not cut.
QString makeErrorCode(int kind, int systemCode)
{
    return QStringLiteral("%1").arg(kind, 2, 10, QLatin1Char('0')) + QStringLiteral("0.") +
           QLatin1String(ErrorCodeVersion) + QLatin1Char('.') +
           QStringLiteral("%1").arg(systemCode, 2, 10, QLatin1Char('0'));
}

QString sqlDateTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString errorReportBody(const QString& message, const QDateTime& time, const QString& programName)
{
    QString body;
    if (!message.isEmpty())
        body = QStringLiteral("Message: ") + message + QLatin1Char('\r');
    body += QStringLiteral("Timestamp: ") + sqlDateTime(time) + QLatin1Char('\r') + programName +
            QStringLiteral(" must quit now.");
    // Runs over the finished body, so carriage returns inside the message become blanks as well.
    body.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return body;
}

} // namespace kestovan
