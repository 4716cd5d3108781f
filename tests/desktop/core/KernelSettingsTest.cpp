// The shared-memory check, against kernel values and a settings folder of the
// test's own; the administrator service only records.
#include "desktop/core/KernelSettings.h"

#include "desktop/core/BundleResources.h"
#include "tests/desktop/core/CoreTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Drives HandleModule::CheckSysCtl against two text files in a temporary folder that stand in for
// the kernel's shmmax and shmall values. SetUp points the process-wide kernelPaths() at that
// folder and TearDown puts the saved paths back, so the change does not reach later tests. A test
// writes values with kernel(), runs the check, and reads through requested() what the recorder was
// given. Both limits are inclusive: 1610612736 and 393216 pass, while a value one lower is raised.
class KernelCheck : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    test::AdminRecorder admin;
    test::BuiltResources resources;
    // Copied while the fixture is constructed, before SetUp changes the paths, so it still holds
    // the original ones.
    HandleModule::KernelPaths saved = HandleModule::kernelPaths();

    void SetUp() override
    {
        HandleModule::kernelPaths().shmmax = dir.filePath(QStringLiteral("shmmax"));
        HandleModule::kernelPaths().shmall = dir.filePath(QStringLiteral("shmall"));
        HandleModule::kernelPaths().installed =
            dir.filePath(QStringLiteral("sysctl.d/60-kestovan-server.conf"));
    }
    void TearDown() override { HandleModule::kernelPaths() = saved; }

    void kernel(const char* shmmax, const char* shmall)
    {
        // Opening with WriteOnly truncates, so a second call replaces the earlier values. A failed
        // ASSERT_TRUE leaves only this helper, and the calling test goes on.
        for (auto [name, value] : {std::pair{"shmmax", shmmax}, std::pair{"shmall", shmall}}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(value);
        }
    }
    // The settings that the privileged command was given to apply and install.
    QByteArray requested() const
    {
        // Any count but one comes back as text such as "(0 requests)", so the comparison in the
        // test fails with the reason, and first() is not called on an empty list.
        if (admin.calls.size() != 1)
            return "(" + QByteArray::number(admin.calls.size()) + " requests)";
        const auto& call = admin.calls.first();
        return call.files.isEmpty() ? QByteArray("(no file)") : call.files.first();
    }
};

TEST_F(KernelCheck, LargeEnoughKernelIsLeftAlone)
{
    // The usual value here does not fit a signed 64-bit integer.
    kernel("18446744073692774399\n", "18446744073692774399\n");
    HandleModule::CheckSysCtl();
    EXPECT_TRUE(admin.calls.isEmpty());
    // Exactly the required values. shmall counts pages: 393216 * 4096 = 1610612736 bytes, the same
    // amount as shmmax.
    kernel("1610612736\n", "393216\n");
    HandleModule::CheckSysCtl();
    EXPECT_TRUE(admin.calls.isEmpty());
}

TEST_F(KernelCheck, RaisesOnlyTheLimitsThatAreTooSmall)
{
    kernel("4194304\n", "18446744073692774399\n");
    HandleModule::CheckSysCtl();
    EXPECT_EQ(requested(), QByteArray("kernel.shmmax = 1610612736\n"));
    ASSERT_EQ(admin.calls.size(), 1);
    const auto& call = admin.calls.first();
    EXPECT_EQ(call.program, QStringLiteral("/bin/sh"));
    EXPECT_EQ(call.arguments.last(), HandleModule::kernelPaths().installed);

    // requested() accepts only a single recorded call, so the list is emptied before each further
    // round.
    admin.calls.clear();
    kernel("1610612735\n", "2097152\n");
    HandleModule::CheckSysCtl();
    EXPECT_EQ(requested(), QByteArray("kernel.shmmax = 1610612736\n"));

    admin.calls.clear();
    kernel("1610612735\n", "393215\n");
    HandleModule::CheckSysCtl();
    EXPECT_EQ(requested(), QByteArray("kernel.shmmax = 1610612736\nkernel.shmall = 393216\n"));
}

TEST_F(KernelCheck, UnreadableKernelCountsAsTooSmall)
{
    // kernel() was not called, so neither file exists in the fresh folder, and both limits are
    // requested.
    EXPECT_FALSE(HandleModule::CheckSysCtlGetValues());
    HandleModule::CheckSysCtl();
    EXPECT_EQ(requested(), QByteArray("kernel.shmmax = 1610612736\nkernel.shmall = 393216\n"));
}

TEST(KernelNumber, ReadsValuesBeyondSigned64Bit)
{
    EXPECT_EQ(HandleModule::KernelNumber(QStringLiteral("18446744073692774399\n")),
              18446744073692774399ULL);
    // A number with too many digits is capped at the largest value instead of being rejected, so a
    // huge limit still counts as large enough.
    EXPECT_EQ(HandleModule::KernelNumber(QStringLiteral("99999999999999999999999")),
              std::numeric_limits<quint64>::max());
    // Reading stops at the first character that is not a digit; this is also why the newline at
    // the end of a kernel value does no harm.
    EXPECT_EQ(HandleModule::KernelNumber(QStringLiteral("4194304 x")), 4194304ULL);
    EXPECT_EQ(HandleModule::KernelNumber(QStringLiteral("")), std::nullopt);
}

} // namespace
