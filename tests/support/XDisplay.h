// An X display of the test's own (a virtual frame buffer server), on which the
// built application runs as on a desktop. Through it the test asks what a
// window manager asks to tell a frozen program from a busy one: a ping to the
// program's windows, which only its event loop answers.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <string>

namespace kestovan::test {

class XDisplay
{
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N", for DISPLAY; empty when the server did not start.
    QString name() const { return m_name; }
    // Why the program `pid` did not answer a ping at any window of its own
    // within `wait` (it shows none, or its event loop does not run); empty
    // once it has answered.
    std::string pingFault(qint64 pid, std::chrono::milliseconds wait) const;

private:
    QTemporaryDir m_messages;
    QProcess m_server;
    QString m_name;
};

} // namespace kestovan::test
