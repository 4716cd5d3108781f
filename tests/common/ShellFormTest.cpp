/*
 * Checks the backslash-escaped form of a path in both directions over one table, so a row fails if
 * either direction departs from its pair.
 */
#include "common/ShellForm.h"

#include <gtest/gtest.h>

using namespace kestovan;

TEST(ShellForm, EscapesWhatAShellWouldReadAndRoundTrips)
{
    const struct
    {
        QString path, shell;
    } cases[] = {
        {QStringLiteral("/Volumes/Data Disk/Kestovan"),
         QStringLiteral("/Volumes/Data\\ Disk/Kestovan")},
        {QStringLiteral("/a/b-c_d.e"), QStringLiteral("/a/b-c_d.e")},
        {QStringLiteral("/x/it's $HOME (1)"), QStringLiteral("/x/it\\'s\\ \\$HOME\\ \\(1\\)")},
        {QStringLiteral("/Büro/Daten"), QStringLiteral("/Büro/Daten")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toShellForm(c.path), c.shell);
        EXPECT_EQ(fromShellForm(c.shell), c.path);
    }
}

TEST(ShellForm, LoneTrailingBackslashIsKept)
{
    // A final backslash has no character after it to escape, so it stays, while an escaped
    // backslash becomes a single one.
    EXPECT_EQ(fromShellForm(QStringLiteral("a\\")), QStringLiteral("a\\"));
    EXPECT_EQ(fromShellForm(QStringLiteral("a\\\\b")), QStringLiteral("a\\b"));
}
