#include "common/InstallPaths.h"

#include "common/Secrets.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kestovan;

TEST(InstallPaths, EverythingLiesUnderTheSharedFolderSetting)
{
    test::SharedFolder shared;
    EXPECT_EQ(paths::root(), shared.path() + QStringLiteral("/KestovanServer"));
    EXPECT_EQ(paths::postgresBin(),
              shared.path() + QStringLiteral("/KestovanServer/Components/Postgres/120000/bin"));
    EXPECT_EQ(paths::libraryConfigurations(),
              shared.path() +
                  QStringLiteral("/Library/Application Support/Kestovan/Configurations"));
    EXPECT_EQ(paths::olderConfigurations(),
              shared.path() + QStringLiteral("/Kestovan/Configurations"));
}

TEST(InstallPaths, ChildIsFoundWithoutRegardToCase)
{
    test::SharedFolder shared;
    QDir(shared.path()).mkpath(QStringLiteral("DATABASE"));
    EXPECT_EQ(paths::childNoCase(shared.path(), QStringLiteral("Database")),
              shared.path() + QStringLiteral("/DATABASE"));
    EXPECT_EQ(paths::childNoCase(shared.path(), QStringLiteral("Modules")),
              shared.path() + QStringLiteral("/Modules"));
}

TEST(Secrets, ReadsKeysOnlyFromAPrivateFile)
{
    test::SharedFolder shared;
    QDir().mkpath(paths::root());
    EXPECT_EQ(secrets::lookup(QStringLiteral("dbpassword")).source, secrets::Source::NoFile);
    QFile f(paths::secrets());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("dbpassword: s3:cret\npasswordkey:k\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(secrets::value(QStringLiteral("dbpassword")), QStringLiteral("s3:cret"));
    EXPECT_EQ(secrets::value(QStringLiteral("PasswordKey")), QStringLiteral("k"));
    EXPECT_EQ(secrets::value(QStringLiteral("none")), QString());
    EXPECT_EQ(secrets::lookup(QStringLiteral("none")).source, secrets::Source::NoKey);
    EXPECT_EQ(secrets::lookup(QStringLiteral("passwordkey")).source, secrets::Source::Found);
    // A file that others may read is not trusted, and the lookup says so.
    f.setPermissions(f.permissions() | QFileDevice::ReadOther);
    EXPECT_EQ(secrets::value(QStringLiteral("dbpassword")), QString());
    const secrets::Secret open = secrets::lookup(QStringLiteral("passwordkey"));
    EXPECT_EQ(open.source, secrets::Source::TooOpen);
    EXPECT_EQ(open.file, paths::secrets());
}
