// What the store's tests share: a short way to write texts, readable texts in
// failure messages, reading and writing fixture files, and the reports of the
// central exception handler.
#pragma once

#include "platform/SystemLog.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << "bytes:\n" << bytes.toStdString();
}

inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace kestovan::test {

inline QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// A file's bytes; a marker that no test writes when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class CapturedReports
{
public:
    CapturedReports()
    {
        platform::systemlog::setSink([this](const QString& line) { m_lines.append(line); });
    }
    ~CapturedReports() { platform::systemlog::setSink({}); }
    CapturedReports(const CapturedReports&) = delete;
    CapturedReports& operator=(const CapturedReports&) = delete;

    // The places of the reports so far, in order ("Stack.Remove", ...).
    QStringList places() const
    {
        QStringList out;
        for (const QString& line : m_lines) {
            // "[Kestovan Error <place>.<kind>0.<version>.<system>] ..."
            const QString code = line.section(QLatin1Char(']'), 0, 0).mid(16);
            out.append(code.section(QLatin1Char('.'), 0, -4));
        }
        return out;
    }
    // The kind number of report i, e.g. 54 for an illegal cast.
    int kind(qsizetype i) const
    {
        const QString code = m_lines.at(i).section(QLatin1Char(']'), 0, 0);
        return code.section(QLatin1Char('.'), -3, -3).chopped(1).toInt();
    }

private:
    QStringList m_lines;
};

} // namespace kestovan::test
