// The switch-over on real folders and configuration files: the converted
// server takes the old identifier and the current database version, the old
// server is hidden, and every refusal comes before the first change.
#include "desktop/convert/SwitchOver.h"

#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Tools.h"
#include "tests/desktop/convert/MigrationFixture.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace kestovan::test {
namespace {

// A test first calls prepareCopy, which fills copy and server and selects the copy in the
// registry, and then run, which hands these to the switch-over.
class SwitchOverTest : public MigrationTest
{
protected:
    // The state the dump leaves: the copy in root/ABCD-32 with its Database
    // and Oldbackup/database.dump, registered as ABCD-32 and selected.
    void prepareCopy(const QString& oldConfFolder = {})
    {
        makeOldServer(oldConfFolder);
        copy = QDir(paths::root()).filePath(QStringLiteral("ABCD-32"));
        // pictureOf maps relative paths to contents and marks folders with "<folder>". Those
        // entries are skipped because a folder comes into being with the files written below it.
        for (const auto& [relative, content] : pictureOf(oldData)) {
            if (content != "<folder>")
                writeFile(QDir(copy).filePath(QString::fromStdString(relative)),
                          QByteArray::fromStdString(content));
        }
        writeFile(QDir(copy).filePath(QStringLiteral("Oldbackup/database.dump")), "PGDMP dump");
        ASSERT_TRUE(Tools::CreateTempServerConf(QStringLiteral("Firma-32 GmbH"),
                                                QStringLiteral("ABCD-32"), copy));
        // The number is looked up after the copy's configuration has been written; the switch-over
        // works on the selected server, so a wrong selection would spoil what follows.
        registry->SelectedServerNum = registry->ServerNum(QStringLiteral("ABCD-32"));
        ASSERT_GT(registry->SelectedServerNum, 0);
        // The identifier, data folder and configuration are those of the old server; the name is
        // already the new one, which the converted server keeps.
        server = {QLatin1String(OldId), QStringLiteral("Firma-32 GmbH"), oldData, oldConf};
    }

    SwitchOver::Outcome run()
    {
        const StepLog log(desktop.path());
        return SwitchOver(*registry, server, log).Run();
    }

    // Set by prepareCopy, and gone as a path after a switch-over that succeeds, because the folder
    // is renamed.
    QString copy;
    MigratedServer server;
};

TEST_F(SwitchOverTest, RewritesOnlyTheValuesOfTheConvertedServer)
{
    const struct
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"id:ABCD-32\nname:Firma-32 GmbH\nbaseport:41000\ndatapath:/old/ABCD-32\n"
         "dbversion:080422\nhide:False\n",
         "id:ABCD\nname:Firma-32 GmbH\nbaseport:41000\ndatapath:/new\\ place/ABCD\n"
         "dbversion:120000\nhide:False\nspecial:True\nconverted:True\n"},
        {"id:ABCD-32\ndbversion:080418",
         "id:ABCD\ndbversion:120000\nspecial:True\nconverted:True\n"},
        // No version line gets none; a version that is no old one stays.
        {"id:ABCD-32\n", "id:ABCD\nspecial:True\nconverted:True\n"},
        {"id:ABCD-32\ndbversion:110300\n",
         "id:ABCD\ndbversion:110300\nspecial:True\nconverted:True\n"},
        // Marks already there stay; the two lines always come last.
        {"special:False\nid:ABCD-32\n\n", "special:False\nid:ABCD\nspecial:True\nconverted:True\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SwitchOver::rewrittenConfiguration(c.in, QStringLiteral("ABCD"),
                                                     QStringLiteral("/new place/ABCD")),
                  c.out)
            << c.in.toStdString();
}

TEST_F(SwitchOverTest, TheCopyBecomesTheConvertedServerAndTheOldOneIsHidden)
{
    prepareCopy();
    // Taken before the run, to prove afterwards that the old server's files are neither moved nor
    // changed.
    const FolderPicture before = pictureOf(oldData);

    ASSERT_EQ(run(), SwitchOver::Outcome::Done)
        << dialogs->messages.join(QLatin1Char('|')).toStdString();

    const QString converted = QDir(paths::root()).filePath(QLatin1String(OldId));
    EXPECT_FALSE(QFileInfo::exists(copy));
    // Two renames show here: the copy ABCD-32 has become ABCD, and Database inside it has become
    // Database_old. PG_VERSION proves that the contents came along.
    EXPECT_TRUE(
        QFileInfo(QDir(converted).filePath(QStringLiteral("Database_old/PG_VERSION"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(QDir(converted).filePath(QStringLiteral("Database"))));
    const QByteArray conf = readFile(QDir(configurations).filePath(QStringLiteral("ABCD.conf")));
    EXPECT_TRUE(conf.startsWith("id:ABCD\n")) << conf.toStdString();
    EXPECT_TRUE(conf.contains("\ndatapath:" + toShellForm(converted).toUtf8() + "\n"));
    EXPECT_TRUE(conf.contains("\nname:Firma-32 GmbH\n"));
    EXPECT_TRUE(conf.contains("\ndbversion:120000\n"));
    EXPECT_TRUE(conf.endsWith("special:True\nconverted:True\n"));
    EXPECT_FALSE(QFileInfo::exists(QDir(configurations).filePath(QStringLiteral("ABCD-32.conf"))));

    // The old server keeps its data; its configuration only gains the mark.
    EXPECT_EQ(pictureOf(oldData), before);
    // The mark is appended after a line break and has none after it; the content before it has to
    // stay byte for byte.
    EXPECT_EQ(readFile(oldConf), oldConfContent + "\nhide:true");

    // The number is read again from the registry and not remembered from before, since the
    // selection has to point to the converted server after its configuration was read anew.
    KMonitor::ServerClass* selected = registry->server(registry->SelectedServerNum);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->ID, QLatin1String(OldId));
    EXPECT_EQ(fromShellForm(selected->DataPath), converted);
    // The dump's path has to name the renamed folder; one kept from before the rename would lead
    // to ABCD-32, which no longer exists.
    EXPECT_EQ(selected->RestorePath,
              QDir(converted).filePath(QStringLiteral("Oldbackup/database.dump")));
    EXPECT_EQ(dialogs->openedFolders,
              QStringList{QDir(converted).filePath(QStringLiteral("Oldbackup"))});
    EXPECT_FALSE(registry->converting);

    // The full list fixes the order of the run as well: a step that is added, dropped or moved
    // fails here. The old server's configuration is marked under the last code, 5-1.
    EXPECT_EQ(stepCodes(), (QStringList{"3-0", "3-1", "3-2", "3-3", "3-4", "4-1", "4-2", "4-2-1",
                                        "4-3", "4-3-1", "4-3-2", "5-1"}));
    // The next reading leaves the old server out.
    registry->ReadConfigurations(true);
    EXPECT_EQ(registry->lastIndex(), 1);
}

TEST_F(SwitchOverTest, AnOldConfigurationOfTheSameNameIsSetAsideHidden)
{
    // Here the old configuration lies in the same folder as the new ones, so both servers claim
    // the name ABCD.conf.
    prepareCopy(configurations);
    ASSERT_EQ(run(), SwitchOver::Outcome::Done)
        << dialogs->messages.join(QLatin1Char('|')).toStdString();

    // The old file gives up its name to the converted server and still gets the hide mark under
    // its new name.
    const QString setAside = QDir(configurations).filePath(QStringLiteral("ABCD.conf.old"));
    EXPECT_EQ(readFile(setAside), oldConfContent + "\nhide:true");
    EXPECT_TRUE(readFile(QDir(configurations).filePath(QStringLiteral("ABCD.conf")))
                    .contains("converted:True"));
    EXPECT_EQ(stepCodes().last(), QStringLiteral("5-1"));
    registry->ReadConfigurations(true);
    // One server is left although two configuration files are in the folder, and its data path
    // shows that it is the converted one.
    ASSERT_EQ(registry->lastIndex(), 1);
    EXPECT_EQ(fromShellForm(registry->server(1)->DataPath),
              QDir(paths::root()).filePath(QLatin1String(OldId)));
}

// What spoils the copy, and what the switch-over then says.
struct Refusal
{
    const char* what;
    // Receives the copy and the configurations folder, and runs after prepareCopy, so it breaks a
    // state that would otherwise pass.
    std::function<void(const QDir& theCopy, const QDir& confs)> spoil;
    // A part of the message shown to the user, not the whole of it.
    const char* message;
};

// The last two entries ask for paths::root() inside their functions. It is thus read when the test
// runs; this table is built before main, when the fixture has not yet set up its folders.
const Refusal refusals[] = {
    {"no Database",
     [](const QDir& theCopy, const QDir& confs) {
         Q_UNUSED(confs);
         QDir(theCopy.filePath("Database")).removeRecursively();
     },
     "Der Database-Ordner konnte nicht gefunden werden!"},
    {"no Oldbackup",
     [](const QDir& theCopy, const QDir& confs) {
         Q_UNUSED(confs);
         QDir(theCopy.filePath("Oldbackup")).removeRecursively();
     },
     "Das Serverbackup konnte nicht gefunden werden!"},
    {"no dump",
     [](const QDir& theCopy, const QDir& confs) {
         Q_UNUSED(confs);
         QFile::remove(theCopy.filePath("Oldbackup/database.dump"));
     },
     "Das Serverbackup konnte nicht gefunden werden!"},
    {"no configuration",
     [](const QDir& theCopy, const QDir& confs) {
         Q_UNUSED(theCopy);
         QFile::remove(confs.filePath("ABCD-32.conf"));
     },
     "Conffile konnte nicht gefunden werden!"},
    {"Database_old taken",
     [](const QDir& theCopy, const QDir& confs) {
         Q_UNUSED(confs);
         QDir().mkpath(theCopy.filePath("Database_old"));
     },
     "diese Namen sind schon vergeben"},
    {"the new folder name taken",
     [](const QDir&, const QDir&) { QDir().mkpath(QDir(paths::root()).filePath("ABCD")); },
     "diese Namen sind schon vergeben"},
    {"an empty file of the new folder name",
     [](const QDir&, const QDir&) { writeFile(QDir(paths::root()).filePath("ABCD"), {}); },
     "diese Namen sind schon vergeben"},
};

// GoogleTest finds this function by its name and prints the case with it; without it a failure
// would show the bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.what;
}

class RefusalTest : public SwitchOverTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(RefusalTest, ComesBeforeTheFirstChange)
{
    prepareCopy();
    // Cleared so that the single message expected below can only come from the run.
    dialogs->messages.clear();
    GetParam().spoil(QDir(copy), QDir(configurations));
    // Taken after the spoiling, so that the damage done on purpose is part of the picture and any
    // difference comes from the switch-over.
    const FolderPicture before = pictureOf(shared.path());
    EXPECT_EQ(run(), SwitchOver::Outcome::Stopped);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages.first().contains(QLatin1String(GetParam().message)))
        << dialogs->messages.first().toStdString();
    // Names and contents under the shared folder are compared, so a rename made before the refusal
    // would show as a missing and a new entry.
    EXPECT_EQ(pictureOf(shared.path()), before);
}

INSTANTIATE_TEST_SUITE_P(SwitchOver, RefusalTest, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& param) {
                             // The index serves as the name because the descriptions contain
                             // blanks, which GoogleTest does not accept in test names; "no
                             // Database" runs as ComesBeforeTheFirstChange/0.
                             return std::to_string(param.index);
                         });

TEST_F(SwitchOverTest, ARenameThatFailsIsTakenBack)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; scripts/test runs this as kestovan-ci";
    prepareCopy(configurations);
    // The configurations folder takes no new name: the configuration cannot
    // be rewritten, after the copy's two folders have been renamed.
    const FolderPicture before = pictureOf(shared.path());
    // Without the write permission the folder can still be listed and its files read, so the
    // checks before the first change pass, but no entry can be created, renamed or removed in it.
    QFile(configurations).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const SwitchOver::Outcome outcome = run();
    // Given back before the first check: an ASSERT that fails leaves the test at once, and the
    // fixture's folders have to be removable then.
    QFile(configurations).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(outcome, SwitchOver::Outcome::Stopped);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages.first().contains(QStringLiteral("nicht geschrieben")))
        << dialogs->messages.first().toStdString();
    // Equal pictures mean that Database and the copy's folder have their first names again, in
    // spite of the two renames that had succeeded.
    EXPECT_EQ(pictureOf(shared.path()), before);
}

TEST_F(SwitchOverTest, RenamesNeverReplaceAnEmptyFolder)
{
    // The platform's directory rename would replace an empty folder; ours refuses.
    const QString a = QDir(shared.path()).filePath(QStringLiteral("a"));
    const QString b = QDir(shared.path()).filePath(QStringLiteral("b"));
    // The file makes folder a recognisable: it has to be found in a afterwards, and not in b.
    writeFile(QDir(a).filePath(QStringLiteral("kept")), "x");
    QDir().mkpath(b);
    EXPECT_FALSE(QDir().rename(a, b));
    EXPECT_TRUE(QFileInfo(QDir(a).filePath(QStringLiteral("kept"))).isFile());
}

} // namespace
} // namespace kestovan::test
