// The check that no test passes over the built application's end: one that a
// test leaves running must still run and answer at its window when the test
// is done with it. A frozen one (its event loop stuck) counts as failed too,
// though the kernel still lists it as running.
#include "platform/Process.h"
#include "tests/system/SystemFixture.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest-spi.h>

namespace kestovan::test {
namespace {

using AnsweringTest = SystemTest;

TEST_F(AnsweringTest, AnApplicationLeftRunningThatHasDiedOrDoesNotAnswerFailsTheTest)
{
    installHere();
    for (const int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(::strsignal(sig));
        std::unique_ptr<ApplicationRun> program = startProgram();
        ASSERT_EQ(program->fault(std::chrono::milliseconds(StartTimeoutMs)), std::string())
            << "it answers while it runs";
        ASSERT_TRUE(platform::process::signal(program->processId(), sig));
        EXPECT_NONFATAL_FAILURE(program.reset(),
                                "the application the test left running has failed");
    }
}

} // namespace
} // namespace kestovan::test
