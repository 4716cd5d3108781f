// Error kinds and error codes, shared by the three programs.
//
// An error code reads "<kind>0.8101.<system>": the kind in at least two digits
// followed by a zero, the version without its points, and the two-digit system
// generation. The place it was caught is written before it, joined by a point.
#pragma once

#include <QDateTime>
#include <QString>
#include <exception>
#include <stdexcept>

namespace kestovan {

enum class ErrorKind : int
{
    NoException = 40, // the handler was called without an error
    NilObject = 50,
    OutOfBounds = 51,
    StackOverflow = 52,
    KeyNotFound = 53,
    IllegalCast = 54,
    OutOfMemory = 55,
    RegEx = 56,
    RegExSearchPattern = 57, // only the balancer tells this one apart
    ShellNotRunning = 58,
    TypeMismatch = 59,
    UnsupportedFormat = 60,
    FunctionNotFound = 61,
    InvalidParent = 62,
    ThreadAlreadyRunning = 63,
    Other = 70,
};

// An error of our own with its kind. Code raises the kind that fits; errors of
// the standard library and of nlohmann::json are mapped by kindOf().
class Error : public std::runtime_error
{
public:
    Error(ErrorKind kind, const QString& message);
    ErrorKind kind() const { return m_kind; }

private:
    ErrorKind m_kind;
};

// The kind of the error in flight. `distinguishSearchPattern` keeps kind 57 for a
// bad regular-expression pattern; without it that is a regular-expression error, 56.
ErrorKind kindOf(const std::exception_ptr& error, bool distinguishSearchPattern = false);

// "<kind>0.8101.<system>" for a kind number and a system code.
QString makeErrorCode(int kind, int systemCode);

// The version number in error codes.
inline constexpr auto ErrorCodeVersion = "8101";

// "yyyy-MM-dd HH:mm:ss", the form every log line uses for its time.
QString sqlDateTime(const QDateTime& time);

// The body of an error report: optional "Message: ", the time stamp and the
// closing words, with every carriage return turned into a blank.
QString errorReportBody(const QString& message, const QDateTime& time, const QString& programName);

} // namespace kestovan
