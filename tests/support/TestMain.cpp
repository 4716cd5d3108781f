// The main of every test executable: GoogleTest's, with the check of how the
// programs that each test started ended, and of the ports they still hold.
#include "tests/support/ProgramEnds.h"

#include <gtest/gtest.h>

namespace {

class ProgramEndsListener final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override
    {
        kestovan::test::checkListeners();
        kestovan::test::checkProgramEnds();
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kestovan::test::watchProgramEnds();
    // After the printer: GoogleTest tells a test's end to its listeners in
    // reverse order, so a failure found here comes before the test's verdict.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramEndsListener);
    return RUN_ALL_TESTS();
}
