// The module files of a server's Modules folder.
#include "desktop/preferences/ModuleFiles.h"

#include "desktop/store/Stack.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

namespace kestovan {
namespace {

// A failed ASSERT here ends this helper alone, and the calling test goes on. The content is an
// empty JSON object, so the file reads as a module; the file is closed when the QFile goes out of
// scope.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
}

TEST(ModuleFilesTest, ListsRegularJsonFilesByName)
{
    QTemporaryDir modules;
    // The module name ends at the first dot, so Base.old.json is listed as Base. The suffix
    // matches in either case, and .kmod is passed over.
    for (const char* name : {"Sales.json", "Sales.kmod", "Notes.JSON", "Base.old.json"})
        touch(modules.filePath(QString::fromLatin1(name)));
    // A folder and a link that carry the right suffix must stay out of the list, as must a file
    // inside the deactivated folder.
    QDir(modules.path()).mkpath(QStringLiteral("Folder.json"));
    QDir(modules.path()).mkpath(ModuleFiles::DeactivatedFolder);
    touch(modules.filePath(ModuleFiles::DeactivatedFolder + QStringLiteral("/Old.json")));
    QFile::link(modules.filePath(QStringLiteral("Sales.json")),
                modules.filePath(QStringLiteral("Link.json")));

    using M = ModuleFiles::Module;
    EXPECT_EQ(
        ModuleFiles::list(modules.path()),
        (QList<M>{{"Base", "Base.old.json"}, {"Notes", "Notes.JSON"}, {"Sales", "Sales.json"}}));
    EXPECT_TRUE(ModuleFiles::list(modules.filePath(QStringLiteral("missing"))).isEmpty());
}

// An object whose innermost member lies `levels` below the root.
QByteArray nested(int levels)
{
    // nested(2) gives {"a":{"a":1}}: as many objects as levels, with the number 1 inside the last.
    return QByteArray("{\"a\":").repeated(levels) + "1" + QByteArray("}").repeated(levels);
}

TEST(ModuleFilesTest, AFileThatDoesNotReadAsAModuleIsNamedBroken)
{
    QTemporaryDir modules;
    QStringList reported;
    // The sink writes into the local list by reference, so it must not outlive this test.
    platform::systemlog::setSink([&](const QString& line) { reported.append(line); });
    // A module is one JSON object with nothing after it, at most Stack::MaxDepth levels deep; one
    // level more is broken.
    const struct
    {
        const char* file;
        QByteArray content;
        bool broken;
    } cases[] = {
        {"a.json", R"({"minfo": {"name": "A"}})", false},
        {"b.json", "", true},
        {"c.json", R"({"minfo": )", true},
        {"d.json", "[1, 2]", true},
        {"e.json", "\x89PNG\r\n", true},
        {"f.json", R"({"minfo": {}} {})", true},
        {"g.json", "\"minfo\"", true},
        {"h.json", nested(Stack::MaxDepth), false},
        {"i.json", nested(Stack::MaxDepth + 1), true},
        {"j.json", "[" + nested(Stack::MaxDepth) + "]", true},
    };
    QList<ModuleFiles::Module> expected;
    for (const auto& c : cases) {
        QFile file(modules.filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Broken files stay in the list and carry the flag. The cases are in name order because
        // the result is compared in that order.
        expected.append({QString::fromLatin1(c.file).section(QLatin1Char('.'), 0, 0),
                         QString::fromLatin1(c.file), c.broken});
    }
    EXPECT_EQ(ModuleFiles::list(modules.path()), expected);
    platform::systemlog::setSink({});
    // A broken module is the user's file, not a fault of the program.
    EXPECT_EQ(reported, QStringList());
}

TEST(ModuleFilesTest, AddMovesAndNeverReplaces)
{
    QTemporaryDir modules;
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("Sales.json"));
    touch(chosen);
    // The result holds a failure or nothing, so false means that the move succeeded.
    EXPECT_FALSE(ModuleFiles::moveInto(chosen, modules.path()));
    EXPECT_FALSE(QFile::exists(chosen));
    EXPECT_TRUE(QFile::exists(modules.filePath(QStringLiteral("Sales.json"))));

    // The same name a second time must leave the chosen file where it was.
    touch(chosen);
    const std::optional<ModuleFiles::Failure> twice = ModuleFiles::moveInto(chosen, modules.path());
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->code, EEXIST);
    EXPECT_TRUE(QFile::exists(chosen));
}

TEST(ModuleFilesTest, DeactivateMovesIntoItsFolder)
{
    QTemporaryDir modules;
    touch(modules.filePath(QStringLiteral("A.json")));
    touch(modules.filePath(QStringLiteral("B.json")));
    // The deactivated folder does not exist before this call; the second call finds it there.
    EXPECT_FALSE(ModuleFiles::deactivate(modules.path(), QStringLiteral("A.json")));
    EXPECT_FALSE(ModuleFiles::deactivate(modules.path(), QStringLiteral("B.json")));
    EXPECT_EQ(QDir(modules.filePath(ModuleFiles::DeactivatedFolder)).entryList(QDir::Files),
              (QStringList{"A.json", "B.json"}));

    // A module of that name is already deactivated, so the new A.json stays active.
    touch(modules.filePath(QStringLiteral("A.json")));
    EXPECT_EQ(ModuleFiles::deactivate(modules.path(), QStringLiteral("A.json"))->code, EEXIST);
    EXPECT_TRUE(QFile::exists(modules.filePath(QStringLiteral("A.json"))));
    EXPECT_EQ(ModuleFiles::deactivate(modules.path(), QStringLiteral("../x.json"))->code, ENOENT);
}

} // namespace
} // namespace kestovan
