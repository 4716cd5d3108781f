// The built application, started as a user starts it, on the test's X display.
// A test passes over an application that has died, or whose event loop is
// stuck, unless someone asks it: so whenever the test is done with one that it
// expects running (it ends it, or lets it go), it must still run and answer a
// ping at its window, or the test fails.
#pragma once

#include "tests/support/XDisplay.h"

#include <QProcess>
#include <chrono>
#include <string>

namespace kestovan::test {

class ApplicationRun : public QProcess
{
public:
    enum class Output
    {
        Forwarded, // into the test's own output
        ErrorKept, // standard error for the test to read, standard output dropped
    };
    static constexpr std::chrono::milliseconds AnswerWait{10000};

    ApplicationRun(const XDisplay& display, Output output);
    ~ApplicationRun() override;
    ApplicationRun(const ApplicationRun&) = delete;
    ApplicationRun& operator=(const ApplicationRun&) = delete;

    // Why it does not run and answer within `wait`; empty when it does. A
    // start may show its first window only after a while.
    std::string fault(std::chrono::milliseconds wait = AnswerWait);
    // The test is done with it: it must still answer; then it is killed.
    void end();
    // A test that ends it on purpose, or has it end by itself, says so
    // first; it is then killed if it still runs, and not asked.
    void endExpected() { m_endExpected = true; }

private:
    void check();

    const XDisplay& m_display;
    qint64 m_pid = 0;
    bool m_endExpected = false;
    bool m_checked = false;
};

} // namespace kestovan::test
