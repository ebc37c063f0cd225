/*
 * Checks that halves round to the even neighbour, that counts are grouped with commas, and that an
 * exception caught as its base type still gives its full message.
 */
#include "Exceptions.h"
#include "Numbers.h"

#include <gtest/gtest.h>
#include <limits>

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    struct Case { double in; qint64 out; };
    // 1e12 + 0.5 is exact in a double, so it is a true half and goes down to the even number.
    const Case cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {16.5, 16}, {19.5, 20}, {-0.5, 0}, {-1.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {1e12 + 0.5, 1000000000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(FormatCount, GroupsWithCommasInEveryLocale)
{
    struct Case { qint64 in; const char *out; };
    // The smallest qint64 has no positive counterpart, so grouping that negated the number first
    // would overflow.
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"},
        {1234567, "1,234,567"}, {-1234, "-1,234"}, {100000, "100,000"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatCount(c.in), QString::fromLatin1(c.out)) << c.in;
}

TEST(Exception, CarriesTheMessageForTheWriterAndKeepsItsKind)
{
    try {
        throw EBookSessionCancelled(QStringLiteral("Opening was cancelled – “Novel”"));
    } catch (const EBookSession &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Opening was cancelled – “Novel”"));
        // The same text as UTF-8 bytes, with the dash and curly quotes intact.
        EXPECT_STREQ(e.what(), "Opening was cancelled – “Novel”");
    }
}
