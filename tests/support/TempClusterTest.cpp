#include "tests/support/TempCluster.h"

#include "tests/support/LocalhostOnIPv6.h"

#include <gtest/gtest.h>

namespace kestovan::test {
namespace {

// Where `localhost` also names ::1, a test's cluster holds 127.0.0.1 alone,
// so that someone else on [::1] at its port sees nothing of the test.
TEST(TempCluster, WhereLocalhostAlsoNamesIPv6ItHolds127001Alone)
{
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    if (const QString failure = localhostOnIPv6::enter(); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    TempCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    const IPv6Listener other(cluster.port());
    EXPECT_TRUE(other.failure().isEmpty())
        << "the cluster holds [::1] as well: " << other.failure().toStdString();
}

} // namespace
} // namespace kestovan::test
