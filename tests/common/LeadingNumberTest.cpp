/*
 * Checks that parsing takes the number at the start of a text and ignores whatever follows it,
 * giving 0 when the text begins with no number.
 */
#include "common/LeadingNumber.h"

#include <QString>
#include <gtest/gtest.h>

using kestovan::leadingInteger;
using kestovan::leadingNumber;

TEST(LeadingNumber, ReadsTheNumberATextBeginsWith)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1610612736", 1610612736.0},
        {" 42\n", 42.0},
        {"4194304\n", 4194304.0},
        {"-3.5x", -3.5},
        {"1e3", 1000.0},
        {"1e", 1.0},
        {"2.", 2.0},
        {"# comment", 0.0},
        {"", 0.0},
        {"+7", 7.0},
        {".5", 0.5},
        {"abc12", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(LeadingNumber, IntegerDropsTheFraction)
{
    EXPECT_EQ(leadingInteger(u"9700.9"), 9700);
    EXPECT_EQ(leadingInteger(u"-2.7"), -2);
    // The text is far beyond the 64-bit range, so the result must stop at the largest qint64
    // instead of wrapping round.
    EXPECT_EQ(leadingInteger(u"99999999999999999999999"), std::numeric_limits<qint64>::max());
}
