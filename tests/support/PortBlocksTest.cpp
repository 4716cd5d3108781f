// The port blocks that tests hold while they run side by side: a test that
// needs a large block still finds one while many others hold small ones.
#include "tests/support/ProgramEnds.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <vector>

namespace kestovan::test {
namespace {

TEST(PortBlocks, ManySmallBlocksHeldLeaveRoomForALargeOne)
{
    // As many small blocks as two suites running side by side hold at once;
    // each stays held until this process ends.
    constexpr int SmallBlocks = 60;
    constexpr int SmallSize = 20;
    std::vector<quint16> small;
    for (int i = 0; i < SmallBlocks; ++i) {
        const quint16 first = freePortBlock(SmallSize);
        ASSERT_GT(first, 0) << "block " << i;
        small.push_back(first);
    }
    // The balancer's burst test needs a worker port for each of its users.
    constexpr int LargeSize = 1242;
    const quint16 large = freePortBlock(LargeSize);
    ASSERT_GT(large, 0);
    for (const quint16 first : small)
        EXPECT_TRUE(first + SmallSize <= large || first >= large + LargeSize)
            << "the block at " << first << " lies in the large one at " << large;
}

TEST(PortBlocks, ABlockIsHeldAgainstTestsThatSeeAnotherTemporaryFolder)
{
    // Tests in another root file system (a build root, a container sharing
    // the loopback) see another temporary folder and the same ports. Nothing
    // listens on a held block until its test starts its programs, so only
    // the lock keeps them apart.
    constexpr int Size = 40;
    QTemporaryDir oneRoot;
    QTemporaryDir otherRoot;
    ASSERT_TRUE(oneRoot.isValid() && otherRoot.isValid());
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", oneRoot.path().toUtf8());
    const quint16 held = freePortBlock(Size);
    qputenv("TMPDIR", otherRoot.path().toUtf8());
    const quint16 other = freePortBlock(Size);
    if (hadTemp)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
    ASSERT_GT(held, 0);
    ASSERT_GT(other, 0);
    EXPECT_TRUE(other + Size <= held || other >= held + Size)
        << "the block at " << other << " overlaps the one held at " << held;
}

TEST(PortBlocks, AListenerOutsideTheHeldBlocksIsFound)
{
    const quint16 held = freePortBlock(4);
    ASSERT_GT(held, 0);
    QTcpServer inside;
    QTcpServer picked;
    QTcpServer outside;
    ASSERT_TRUE(inside.listen(QHostAddress::LocalHost, static_cast<quint16>(held + 3)));
    // A port the kernel picks lies above every block.
    ASSERT_TRUE(picked.listen(QHostAddress::LocalHost, 0));
    // Below the ports handed out to tests, so that no test's block is touched.
    for (quint16 port = 19000; port < 19100 && !outside.isListening(); ++port)
        outside.listen(QHostAddress::LocalHostIPv6, port);
    ASSERT_TRUE(outside.isListening());
    EXPECT_EQ(listenersOutsideHeldBlocks({QCoreApplication::applicationPid()}),
              QList<quint16>{outside.serverPort()});
    // So every test's end finds it, and passes once it has gone.
    EXPECT_NONFATAL_FAILURE(checkListeners(), "outside the ports this test holds");
    outside.close();
    checkListeners();
}

} // namespace
} // namespace kestovan::test
