// The general page's model and the configuration file it rewrites.
#include "ModelTesting.h"
#include "desktop/preferences/PrefGeneralClass.h"
#include "desktop/preferences/ServerConfigurationFile.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kestovan {
namespace {

// Stands in for the window: the model fills the form, a test edits it as a user would, and the
// model reads it back.
class FakeGeneralPage final : public GeneralPage
{
public:
    Form form;
    // Starts as true, so a false seen after the model is built was set by the model.
    bool buttons = true;
    Form read() const override { return form; }
    void fill(const Form& filled) override { form = filled; }
    void enableButtons(bool on) override { buttons = on; }
};

// The port 45000 lies above the 44,000 allowed for a changed port, so these settings can be saved
// only as long as the port is left alone.
GeneralSettings lager()
{
    return {QStringLiteral("K7QZ"),
            QStringLiteral("Lager"),
            45000,
            QStringLiteral("/srv/K7QZ"),
            true,
            false};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Must return void, as ASSERT_TRUE leaves the function with a plain return. The calling test goes
// on even when the file could not be opened.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(ServerConfigurationFileTest, CurrentServerGetsTheTenLinesThenItsOtherLines)
{
    // The old text mixes line ends and holds outdated values. The carriage return after the
    // identifier must go, and name and port come from the settings. The lines special and
    // converted are absent here and come out as True with database version 120000, while country,
    // hide and startmail follow in their old order.
    const QByteArray old = "id:K7QZ\r\nname:Alt\ncountry:AT\nbaseport:41000\nhide:False\n"
                           "dbversion:120000\nlogall:True\nstartmail:True\n";
    EXPECT_EQ(ServerConfigurationFile::lines(old, lager()),
              (QStringList{"id:K7QZ", "name:Lager", "baseport:45000", "datapath:/srv/K7QZ",
                           "autostart:True", "dbrestart:False", "special:True", "converted:True",
                           "dbversion:120000", "logall:True", "country:AT", "hide:False",
                           "startmail:True"}));
}

TEST(ServerConfigurationFileTest, OlderServerKeepsItsVersionLines)
{
    // Skips the six lines that come from the settings and compares the rest, so a line too many at
    // the end would also fail.
    EXPECT_EQ(
        ServerConfigurationFile::lines("special:False\ndbversion:080422\n", lager()).mid(6),
        (QStringList{"special:False", "converted:False", "dbversion:080422", "logall:False"}));
    // Without "dbversion" a server counts as the older version.
    EXPECT_EQ(ServerConfigurationFile::lines("converted:True\n", lager()).mid(6, 3),
              (QStringList{"special:False", "converted:True", "dbversion:080418"}));
}

TEST(ServerConfigurationFileTest, RewriteKeepsTheFilesPlaceInTheCreationOrder)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("K7QZ.conf"));
    writeFile(path, "id:K7QZ\nname:Alt\n");
    // A time three days back cannot be mistaken for the time of the rewrite itself.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(path);
        // Setting the time needs an open file, and appending opens it for writing without emptying
        // it.
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // An empty text means success; otherwise it would hold the error.
    ASSERT_EQ(ServerConfigurationFile::rewrite(path, lager()), QString());
    EXPECT_TRUE(readFile(path).startsWith("id:K7QZ\nname:Lager\nbaseport:45000\n"));
    // One second of tolerance allows for file systems that store times less finely than QDateTime.
    EXPECT_LE(qAbs(QFileInfo(path).lastModified().secsTo(old)), 1);
    // No second file may stay beside the configuration after the rewrite.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"K7QZ.conf"});
}

class GeneralModelTest : public ::testing::Test
{
protected:
    GeneralModelTest()
    {
        path = folder.filePath(QStringLiteral("K7QZ.conf"));
        writeFile(path, "id:K7QZ\nname:Lager\nbaseport:45000\ncountry:AT\n");
    }

    // Builds the model on the fixture's page and file. What it applies is collected in a list,
    // through a callback that holds the fixture's address, so the model must not outlive the
    // fixture.
    PrefGeneralClass make()
    {
        return PrefGeneralClass(
            lager(), QStringLiteral("/srv/K7QZ"), path, page,
            [this](const GeneralSettings& settings) { applied.append(settings); });
    }

    test::DialogScript dialogs;
    QTemporaryDir folder;
    QString path;
    FakeGeneralPage page;
    QList<GeneralSettings> applied;
};

TEST_F(GeneralModelTest, FillsThePageAndTellsChanges)
{
    PrefGeneralClass model = make();
    EXPECT_EQ(page.form.name, QStringLiteral("Lager"));
    EXPECT_EQ(page.form.port, QStringLiteral("45000"));
    EXPECT_FALSE(page.buttons);
    // A name that differs only in letter case does not count as a change.
    page.form.name = QStringLiteral("LAGER");
    EXPECT_FALSE(model.AnyChanges());
    // The port is compared with its fraction, so 45000.5 differs from 45000 although the whole
    // part is the same.
    page.form.port = QStringLiteral("45000.5");
    EXPECT_TRUE(model.AnyChanges());
    model.Reset();
    EXPECT_EQ(page.form.port, QStringLiteral("45000"));
    EXPECT_FALSE(page.buttons);
}

TEST_F(GeneralModelTest, UnchangedPortOutsideTheRangeIsKept)
{
    PrefGeneralClass model = make();
    // Only the name changes, so the range check is not applied to 45000 and saving succeeds.
    page.form.name = QStringLiteral("Lager Nord");
    ASSERT_TRUE(model.Save());
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].basePort, 45000);
    EXPECT_TRUE(readFile(path).startsWith("id:K7QZ\nname:Lager Nord\nbaseport:45000\n"));
    // The file had no version line, so it gets the older server's logall:False, and its own
    // country line is kept after it.
    EXPECT_TRUE(readFile(path).endsWith("logall:False\ncountry:AT\n"));
    // After saving, the new values are what the page is compared with.
    EXPECT_FALSE(model.AnyChanges());
}

TEST_F(GeneralModelTest, RefusalsChangeNothing)
{
    PrefGeneralClass model = make();
    const QByteArray before = readFile(path);
    struct Case
    {
        QString name;
        QString port;
    };
    // The first case has a valid new port, so its message can only be about the name. 44000.5 is
    // refused although its whole part is allowed, which shows that the limit is checked before the
    // fraction is dropped. The line break in the last name would split the name line of the file.
    const Case cases[] = {
        {QString(), QStringLiteral("40000")},              // the name comes first
        {QStringLiteral("Lager"), QStringLiteral("9999")}, // a changed port is checked
        {QStringLiteral("Lager"), QStringLiteral("44000.5")},
        {QStringLiteral("Lager"), QStringLiteral("x")},
        {QStringLiteral("La\nger"), QStringLiteral("40000")},
    };
    for (const Case& c : cases) {
        page.form.name = c.name;
        page.form.port = c.port;
        EXPECT_FALSE(model.Save()) << c.port.toStdString();
    }
    // Five refusals, one message for each.
    EXPECT_EQ(dialogs->messages.size(), 5);
    EXPECT_EQ(dialogs->messages[0], QStringLiteral("Please enter a server name."));
    EXPECT_EQ(dialogs->messages[1],
              QStringLiteral("The internal port must be between 10,000 and 44,000."));
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(applied.isEmpty());

    page.form.name = QStringLiteral("Lager");
    // After the refusals the same model can still save. 10000.9 lies within the range and loses
    // its fraction, giving 10000.
    page.form.port = QStringLiteral("10000.9");
    ASSERT_TRUE(model.Save());
    EXPECT_EQ(applied.back().basePort, 10000);
}

TEST_F(GeneralModelTest, FileThatCannotBeReplacedIsReportedAndNothingChanges)
{
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    PrefGeneralClass model = make();
    page.form.name = QStringLiteral("Neu");
    EXPECT_FALSE(model.Save());
    EXPECT_TRUE(dialogs->messages.back().contains(QStringLiteral("Konfigurationsdatei")));
    EXPECT_TRUE(applied.isEmpty());
    // The model keeps the stored name while the page keeps the text typed in, so the input is not
    // lost when saving fails.
    EXPECT_EQ(model.settings().name, QStringLiteral("Lager"));
    EXPECT_EQ(page.form.name, QStringLiteral("Neu"));
}

TEST_F(GeneralModelTest, DataFolderChoice)
{
    PrefGeneralClass model = make();
    QTemporaryDir data;
    const QString root = data.path();
    // Four kinds of folder: empty, with a database, with Modules wrongly inside Database, and with
    // other content but no database.
    QDir(root).mkpath(QStringLiteral("empty"));
    QDir(root).mkpath(QStringLiteral("with db/Database"));
    QDir(root).mkpath(QStringLiteral("bad/Database/Modules"));
    QDir(root).mkpath(QStringLiteral("plain/Files"));

    // Choosing the Database folder itself selects the folder that holds it.
    EXPECT_TRUE(model.TakeDataFolder(root + QStringLiteral("/with db/Database")));
    // The pending path has its space escaped for the configuration file, while the page shows it
    // plainly.
    EXPECT_EQ(model.NewDataPath(), root + QStringLiteral("/with\\ db"));
    EXPECT_EQ(page.form.dataFolder, root + QStringLiteral("/with db"));
    EXPECT_TRUE(page.buttons);
    EXPECT_TRUE(dialogs->messages.isEmpty());

    EXPECT_FALSE(model.TakeDataFolder(root + QStringLiteral("/bad")));
    EXPECT_EQ(dialogs->messages.back(),
              QStringLiteral("Error: The folder \"Modules\" can not be placed inside the folder "
                             "\"Database\". Please "
                             "move the folder \"Modules\" one level higher."));
    // A refused folder leaves the earlier choice in place.
    EXPECT_EQ(model.NewDataPath(), root + QStringLiteral("/with\\ db"));

    // A folder with content but no database brings a message and is still accepted; an empty one
    // is accepted without a message, so the count stays at two.
    EXPECT_TRUE(model.TakeDataFolder(root + QStringLiteral("/plain")));
    EXPECT_EQ(dialogs->messages.back(),
              QStringLiteral("The selected folders does not contain a database."));
    EXPECT_TRUE(model.TakeDataFolder(root + QStringLiteral("/empty")));
    EXPECT_EQ(dialogs->messages.size(), 2);

    ASSERT_TRUE(model.Save());
    EXPECT_EQ(applied.back().dataPath, root + QStringLiteral("/empty"));
    // Saving hands the choice over to the settings and clears it.
    EXPECT_TRUE(model.NewDataPath().isEmpty());
}

} // namespace
} // namespace kestovan
