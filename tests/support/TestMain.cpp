// The main of every test executable: GoogleTest's, with the check of how the
// programs that each test started ended.
#include "tests/support/ProgramEnds.h"

#include <gtest/gtest.h>

namespace {

class ProgramEndsListener final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override
    {
        kestovan::test::checkProgramEnds();
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kestovan::test::watchProgramEnds();
    // Ahead of the printer, so that a failure found here is printed with the
    // test it belongs to.
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new ProgramEndsListener);
    if (printer)
        listeners.Append(printer);
    return RUN_ALL_TESTS();
}
