// The window's settings file, its placement on the screens, and the small text
// rules of the window: version display, user lists, log paths and shortcuts.
#include "desktop/ui/main/MainWindow.h"
#include "desktop/ui/main/MenuBar1.h"
#include "desktop/ui/main/MonitorConf.h"
#include "desktop/ui/main/Placement.h"
#include "desktop/ui/main/StatusLogList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestovan {
namespace {

// Checks the settings file, the placement rule and the text rules by calling them directly,
// without opening a window. The tests that touch the disk work in a temporary folder of their own,
// and the placement test passes plain screen numbers, so its result does not depend on the
// displays of the machine. This helper replaces Monitor.conf as a whole, so a second call in one
// test overwrites the first content. The file is closed when it returns, and a reader then sees
// everything written.
QString writeFile(const QTemporaryDir& dir, const QByteArray& content)
{
    QString path = dir.filePath(QStringLiteral("Monitor.conf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

TEST(MonitorConf, RoundTripWritesFiveLinesAndReadsThemBack)
{
    QTemporaryDir dir;
    const QString path = MonitorConf::path(dir.path());
    // The negative left edge checks that the sign survives both directions.
    const MonitorSettings written{-12, 300, 900, 800, QStringLiteral("AB2C")};
    ASSERT_TRUE(MonitorConf::write(path, written));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the exact bytes, so the order of the lines, the lower-case keys and the final line
    // feed are all fixed here.
    EXPECT_EQ(file.readAll(),
              "left:-12\ntop:300\nwidth:900\nheight:800\nlastselectedserver:AB2C\n");
    const std::optional<MonitorSettings> read = MonitorConf::read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->left, -12);
    EXPECT_EQ(read->top, 300);
    EXPECT_EQ(read->width, 900);
    EXPECT_EQ(read->height, 800);
    EXPECT_EQ(read->lastSelectedServer, QStringLiteral("AB2C"));
}

TEST(MonitorConf, ReaderTakesWhatOlderAndHandWrittenFilesHold)
{
    QTemporaryDir dir;
    // One file mixes the line ends CRLF, CR and LF, and keys in different case. 12.9 is cut to 12,
    // abc counts as 0, the second width replaces the first, and the line without a colon and the
    // unknown key are passed over. The server id comes back in the case it was written in.
    const QString path =
        writeFile(dir, "LEFT:12.9\r\nTop:abc\rno colon here\nwidth:800\nwidth:1000\nother:1\n"
                       "lastSelectedServer:ab2c\n");
    const std::optional<MonitorSettings> read = MonitorConf::read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->left, 12);
    EXPECT_EQ(read->top, 0);
    EXPECT_EQ(read->width, 1000);
    EXPECT_FALSE(read->height);
    EXPECT_EQ(read->lastSelectedServer, QStringLiteral("ab2c"));

    // An empty file is still a file: the read succeeds with left at 0, while width stays unset
    // rather than 0.
    const std::optional<MonitorSettings> empty = MonitorConf::read(writeFile(dir, ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->left, 0);
    EXPECT_FALSE(empty->width);
}

TEST(MonitorConf, MissingOrUnreadableFileCountsAsMissingAndNoFolderIsNoWrite)
{
    QTemporaryDir dir;
    EXPECT_FALSE(MonitorConf::read(dir.filePath(QStringLiteral("Monitor.conf"))));
    // A folder in the file's place cannot be read as a file.
    QDir(dir.path()).mkdir(QStringLiteral("Monitor.conf"));
    EXPECT_FALSE(MonitorConf::read(dir.filePath(QStringLiteral("Monitor.conf"))));
    // The folder "gone" does not exist, and write() reports failure instead of creating it.
    EXPECT_FALSE(MonitorConf::write(dir.filePath(QStringLiteral("gone/Monitor.conf")), {}));
}

// The table below fills these members by position, so their order matters. The text in what is
// printed when a case fails.
struct PlacementCase
{
    const char* what = nullptr;
    QList<Placement::Screen> screens;
    qint64 left = 0;
    qint64 top = 0;
    std::optional<QPoint> expected;
};

TEST(Placement, SavedPositionStaysOnTheScreens)
{
    using S = Placement::Screen;
    // The values start with width, left edge and top edge. The three screens adjoin: right begins
    // at 1440, where main ends, and third at 1440 + 1920 = 3360.
    const S main{1440, 0, 0, 900};
    const S underPanel{1440, 0, 28, 900};
    const S right{1920, 1440, 0, 1080};
    const S third{1280, 3360, 0, 1024};
    const QPoint fallback = Placement::fallback({main});
    // A position too high is only moved down to the top edge, as 27 becomes 28 under the panel;
    // one off to the side or below goes to the fallback. With two screens 3500 lies past the last
    // column, 3359, but a third screen covers it. With four, 2000 is refused although the second
    // screen would hold it.
    const PlacementCase cases[] = {
        {"inside", {main}, 100, 100, QPoint(100, 100)},
        // Without a window manager a window opens at the screen's corner and
        // must come back there, not lower.
        {"at the top edge", {main}, 100, 0, QPoint(100, 0)},
        {"above the screen", {main}, 100, -1, QPoint(100, 0)},
        {"under a top panel", {underPanel}, 100, 27, QPoint(100, 28)},
        {"just below the panel", {underPanel}, 100, 28, QPoint(100, 28)},
        {"right of the screen", {main}, 2000, 100, fallback},
        {"left of the screen", {main}, -5, 100, fallback},
        {"below the screen", {main}, 100, 950, fallback},
        {"on the second screen", {main, right}, 2000, 300, QPoint(2000, 300)},
        {"right of both", {main, right}, 3500, 300, fallback},
        {"third screen", {main, right, third}, 3500, 300, QPoint(3500, 300)},
        {"main of three", {main, right, third}, 500, 300, QPoint(500, 300)},
        {"four screens count only the main one", {main, right, third, third}, 2000, 300, fallback},
    };
    for (const PlacementCase& c : cases)
        EXPECT_EQ(Placement::place(c.left, c.top, c.screens), c.expected) << c.what;
    // The fallback is the corner of the first screen in the list, below its panel.
    EXPECT_EQ(Placement::fallback({underPanel, main}), QPoint(0, 28));
}

TEST(WindowTexts, DatabaseVersionsAreShownAsMajorMinorPatch)
{
    // The digits are read in pairs without leading zeros: 080418 is 08, 04, 18 and becomes 8.4.18.
    // In these cases a last pair of 00 is left out, but a middle one stays, so 120000 becomes
    // 12.0.
    const std::pair<const char*, const char*> cases[] = {
        {"120000", "12.0"}, {"080418", "8.4.18"}, {"080422", "8.4.22"}, {"110300", "11.3"}};
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(databaseVersionText(QLatin1String(raw)), QLatin1String(shown)) << raw;
}

TEST(WindowTexts, LogRowsOpenOnlyExistingFoldersAndPlainFiles)
{
    QTemporaryDir dir;
    // The space in the name is there for the escaped path checked below.
    QDir(dir.path()).mkdir(QStringLiteral("My Data"));
    const QString folder = dir.filePath(QStringLiteral("My Data"));
    QFile plain(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile program(dir.filePath(QStringLiteral("run.sh")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    // The owner's execute permission is what sets this file apart from notes.txt; both are empty.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The label before the path is dropped and the backslash before the space is undone, so the
    // result is the real folder name.
    EXPECT_EQ(openableInLogMessage(QStringLiteral("DataPath:") + dir.path() +
                                   QStringLiteral("/My\\ Data")),
              folder);
    EXPECT_EQ(openableInLogMessage(plain.fileName()), plain.fileName());
    EXPECT_FALSE(openableInLogMessage(program.fileName()));
    // Nothing can be opened from a relative path, from plain text, or from a full path where
    // nothing exists.
    EXPECT_FALSE(openableInLogMessage(QStringLiteral("datapath:relative/folder")));
    EXPECT_FALSE(openableInLogMessage(QStringLiteral("Logs...")));
    EXPECT_FALSE(openableInLogMessage(dir.filePath(QStringLiteral("missing"))));
}

TEST(WindowTexts, ShortcutsWrittenWithCmdUseControl)
{
    EXPECT_EQ(shortcutFromText(QStringLiteral("Cmd+Shift+L")),
              QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    // A dash joins keys as a plus does, and Cmd given twice still means a single Ctrl.
    EXPECT_EQ(shortcutFromText(QStringLiteral("Cmd-Cmd+Q")),
              QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(shortcutFromText({}).isEmpty());
}

} // namespace
} // namespace kestovan
