/*
 * Runs the built application on the test's X display and fails the test if it has died or stopped
 * answering unnoticed. The constructor starts it and keeps its pid; end() and the destructor both
 * go through check(), which asks fault(), before they kill what still runs. endExpected() must
 * come before either to skip that question.
 */
#include "tests/support/ApplicationRun.h"

#include "platform/Process.h"
#include "tests/support/ProgramEnds.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace kestovan::test {
namespace {

constexpr int EndWaitMs = 10000;

} // namespace

ApplicationRun::ApplicationRun(const XDisplay& display, Output output) : m_display(display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.remove(QStringLiteral("XAUTHORITY"));
    setProcessEnvironment(env);
    if (output == Output::Forwarded)
        setProcessChannelMode(QProcess::ForwardedChannels);
    else
        setStandardOutputFile(QProcess::nullDevice());
    watchProcess(*this);
    start(builtProgram(QStringLiteral("Kestovan Server")), {});
    EXPECT_TRUE(waitForStarted()) << errorString().toStdString();
    // Kept because QProcess reports 0 once the process has ended; 0 here means that it never
    // started.
    m_pid = processId();
}

ApplicationRun::~ApplicationRun()
{
    check();
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(EndWaitMs);
    }
}

std::string ApplicationRun::fault(std::chrono::milliseconds wait)
{
    if (m_pid <= 0)
        return "it did not start";
    // Collects an end that the event loop has not yet been told of.
    waitForFinished(0);
    if (state() == QProcess::NotRunning || !platform::process::alive(m_pid))
        return "it has ended";
    return m_display.pingFault(m_pid, wait);
}

void ApplicationRun::end()
{
    check();
    if (state() == QProcess::NotRunning)
        return;
    kill();
    waitForFinished(EndWaitMs);
}

void ApplicationRun::check()
{
    if (m_checked || m_endExpected)
        return;
    // Set before asking, so that a fault found in end() is not reported again by the destructor.
    m_checked = true;
    EXPECT_EQ(fault(), std::string())
        << "the application the test left running has failed (pid " << m_pid << ")";
}

} // namespace kestovan::test
