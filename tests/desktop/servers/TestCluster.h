// A real, throw-away database cluster for the tests of this folder: made in a
// temporary folder as the current user, trusting loopback connections of the
// role kestovanserver, reachable only on localhost at a free port. It answers in
// German where the machine has that locale, as the installed cluster does.
#pragma once

#include "desktop/servers/ConnectionSettings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Texts read as texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestovan::test {

class TestCluster
{
public:
    TestCluster();
    ~TestCluster();
    TestCluster(const TestCluster&) = delete;
    TestCluster& operator=(const TestCluster&) = delete;

    // Empty when the cluster runs; else why it does not.
    const QString& failure() const { return m_failure; }
    int port() const { return m_port; }
    const QString& dataFolder() const { return m_data; }

    ConnectionSettings settings(const QString& database = QStringLiteral("postgres")) const;
    // Makes a new, empty database and returns its name.
    QString createDatabase(const QString& name);
    QString program(const QString& name) const;

    // Why a test that needs a cluster cannot run here, or empty.
    static QString unavailableReason();

private:
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);
    bool start();

    QTemporaryDir m_dir;
    QString m_data;
    int m_port = 0;
    bool m_started = false;
    QString m_failure;
};

// Base of the tests that need a cluster: one cluster per test suite, and a
// clear skip where none can run.
class ClusterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static TestCluster& cluster() { return *s_cluster; }

private:
    static inline TestCluster* s_cluster = nullptr;
};

} // namespace kestovan::test
