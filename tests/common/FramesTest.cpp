#include "common/Frames.h"

#include <gtest/gtest.h>

using namespace kestovan::frames;

namespace {

QList<QByteArray> drain(FrameReader& reader)
{
    QList<QByteArray> out;
    while (auto frame = reader.next())
        out.append(*frame);
    return out;
}

} // namespace

TEST(FrameReader, SplitAndJoinedArrivalsGiveTheSameFrames)
{
    const QByteArray stream = QByteArray("pid\00142\0userlist\001\0\0kQIT", 22);
    FrameReader whole;
    ASSERT_TRUE(whole.append(stream));
    const auto frames = drain(whole);
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0], QByteArray("pid\00142"));
    EXPECT_EQ(frames[2], QByteArray()); // a lone end byte: an empty frame
    EXPECT_EQ(whole.pending(), 4);      // "kQIT" waits for its end

    FrameReader bytewise;
    QList<QByteArray> pieces;
    for (char c : stream) {
        ASSERT_TRUE(bytewise.append(QByteArray(1, c)));
        pieces += drain(bytewise);
    }
    EXPECT_EQ(pieces, frames);
}

TEST(FrameReader, OversizedFrameIsRefusedAndTheBufferEmptied)
{
    FrameReader reader(8);
    EXPECT_TRUE(reader.append(QByteArray("12345678")));
    EXPECT_FALSE(reader.append(QByteArray("9")));
    EXPECT_EQ(reader.pending(), 0);
    // Whole frames beyond the limit in one arrival are fine: only an unended tail counts.
    EXPECT_TRUE(reader.append(QByteArray("aaaaaaaaaa\0bb", 13)));
    EXPECT_EQ(drain(reader).size(), 1);
    // The unended tail is counted across arrivals, from the last frame end on,
    // whether or not the frames before it have been taken.
    EXPECT_TRUE(reader.append(QByteArray("cccc\0dd", 7))); // tail "bbcccc" ended; "dd" open
    EXPECT_TRUE(reader.append(QByteArray("eeeeee")));      // 8 open
    EXPECT_EQ(drain(reader), (QList<QByteArray>{"bbcccc"}));
    EXPECT_FALSE(reader.append(QByteArray("f")));
    EXPECT_EQ(reader.pending(), 0);
    EXPECT_TRUE(reader.append(QByteArray("12345678\0", 9))); // an end as the last byte
    EXPECT_TRUE(reader.append(QByteArray("12345678")));
    EXPECT_EQ(drain(reader), (QList<QByteArray>{"12345678"}));
    EXPECT_EQ(reader.pending(), 8);
}

TEST(KeywordMessage, FieldsBeyondTheSecondAreIgnored)
{
    struct Case
    {
        QByteArray frame, keyword, value;
    };
    const Case cases[] = {
        {"kQIT", "kQIT", ""},
        {"kRPR\x01%general", "kRPR", "%general"},
        {"a\001b\001c", "a", "b"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto m = KeywordMessage::parse(c.frame);
        EXPECT_EQ(m.keyword, c.keyword);
        EXPECT_EQ(m.value, c.value);
    }
    EXPECT_EQ((KeywordMessage{"pid", "7"}.encode()), QByteArray("pid\0017\0", 6));
}

TEST(Fields, MissingFieldsAreEmpty)
{
    EXPECT_EQ(fields("-1\x01key", 4), (QList<QByteArray>{"-1", "key", "", ""}));
    EXPECT_EQ(fields("kLIN:7:x:y", 2, ':'), (QList<QByteArray>{"kLIN", "7"}));
}
