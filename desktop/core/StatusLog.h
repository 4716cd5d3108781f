// The status log of the administration application, without widgets: every
// part of the program reports progress and diagnostics here, and the main
// window shows the rows. Lines logged before the window exists are kept, so
// they appear when it opens.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kestovan {

class StatusLog : public QObject
{
    Q_OBJECT

public:
    // Rows kept for a window that opens later; older rows are dropped.
    static constexpr qsizetype MaxRows = 5000;

    static StatusLog& instance();

    // Appends "(" + HH:mm + ")  " + the message, in which every character other
    // than letters a-z and A-Z, digits, umlauts and ":\/<>.-" becomes a blank.
    void Log(const QString& message);

    const QStringList& rows() const { return m_rows; }
    // The messages of rows(), as the callers gave them (before the filter).
    const QStringList& messages() const { return m_messages; }
    void clear();

    // The message as the log shows it, without the time.
    static QString Filtered(const QString& message);

Q_SIGNALS:
    void rowAdded(const QString& row);
    // The same row with the message as given, for a view that acts on it.
    void logged(const QString& row, const QString& message);

private:
    StatusLog() = default;
    QStringList m_rows;
    QStringList m_messages;
};

} // namespace kestovan
