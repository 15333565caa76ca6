/*
 * Checks the text helpers. code_points and the cutting functions count Unicode code points rather
 * than UTF-16 units, so an emoji is one character and is never split. is_blank treats only white
 * space as blank, and that includes the no-break space.
 */
#include "core/text.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace marlinde;
using namespace Qt::StringLiterals;

TEST(Text, CountsCodePointsNotUtf16Units)
{
    EXPECT_EQ(text::code_points(u"😀ё"_s), 2);
    EXPECT_EQ(text::code_points(u""_s), 0);
    // A lone surrogate counts as one character rather than vanishing.
    EXPECT_EQ(text::code_points(QString(QChar(0xD83D))), 1);
}

TEST(Text, CutsNeverSplitAPair)
{
    // Each emoji here is two UTF-16 units, so for n = 1 the last code point is the whole pair, not
    // its low half.
    const QString sample = u"а😀б😀"_s;
    struct Case { qsizetype n; QString first; QString last; };
    const Case cases[] = {
        {0, u""_s, u""_s},
        {1, u"а"_s, u"😀"_s},
        {2, u"а😀"_s, u"б😀"_s},
        {3, u"а😀б"_s, u"😀б😀"_s},
        {10, sample, sample},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(text::first_code_points(sample, c.n), c.first);
        EXPECT_EQ(text::last_code_points(sample, c.n), c.last);
    }
}

TEST(Text, BlankMeansOnlyWhiteSpace)
{
    EXPECT_TRUE(text::is_blank(u""_s));
    EXPECT_TRUE(text::is_blank(u" \t\n\u00a0"_s));
    EXPECT_FALSE(text::is_blank(u" ё "_s));
}
