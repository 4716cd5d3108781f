/*
 * Checks the exact text of quoted values, heartbeat and fatal lines, and which bytes an output
 * tail still holds once its limit is passed.
 */
#include "main/Console.h"
#include "process/ComponentSet.h"
#include "process/OutputTail.h"

#include <gtest/gtest.h>

using namespace kestovan::control;

TEST(Output, ReceivedValuesAreQuotedSoThatTheyCannotForgeLines)
{
    const std::vector<std::pair<QByteArray, QByteArray>> cases{
        {"", "\"\""},
        {"short", "\"short\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"two\nlines\r\t", "\"two\\nlines\\r\\t\""},
        {QByteArray("\x01\x7f", 2), "\"\\x01\\x7f\""},
        {"Grüße €", "\"Grüße €\""},              // printable UTF-8 stays readable
        {"\xff\xc3", "\"\\xff\\xc3\""},          // broken UTF-8 does not
        {"\xe2\x80\xa8", "\"\\xe2\\x80\\xa8\""}, // a line separator is no printable character
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(console::quoted(text), expected) << text.toStdString();
}

TEST(Output, TimeStampsUseEnglishMonthsAndFixedFields)
{
    const QDateTime time(QDate(2026, 12, 21), QTime(14, 5, 9));
    EXPECT_EQ(heartbeatLine(time), "All processes alive at 21-Dec-2026 14:05:09");
    // Day 1 and midnight show the zero padding, 01 and 00:00:00; the time above pads only its
    // minutes and seconds.
    EXPECT_EQ(heartbeatLine(QDateTime(QDate(2027, 3, 1), QTime(0, 0, 0))),
              "All processes alive at 01-Mar-2027 00:00:00");
    EXPECT_EQ(console::fatalLine(time, "cmd.Start() failed with 'x'"),
              "2026/12/21 14:05:09 cmd.Start() failed with 'x'");
}

TEST(Output, TailKeepsExactlyTheLastBytes)
{
    OutputTail tail(8);
    tail.append("abc");
    EXPECT_EQ(tail.bytes(), "abc");
    // Single-byte appends cross the limit of 8, so of the 26 letters s to z remain. The 28 bytes
    // appended next are longer than the whole tail and leave just their own last eight.
    for (char c = 'd'; c <= 'z'; ++c)
        tail.append(QByteArray(1, c));
    EXPECT_EQ(tail.bytes(), "stuvwxyz");
    tail.append(QByteArray(20, '0') + "12345678");
    EXPECT_EQ(tail.bytes(), "12345678");

    OutputTail big;
    const QByteArray chunk(qsizetype{64} * 1024, 'x');
    for (int i = 0; i < 40; ++i)
        big.append(chunk);
    // The 40 chunks come to 2,621,440 bytes. The size check below needs the default limit to be
    // reached, and the x before "end" shows that older bytes stay in front of the new ones.
    big.append("end");
    EXPECT_EQ(big.bytes().size(), OutputTailLimit);
    EXPECT_TRUE(big.bytes().endsWith("xend"));
}
