/*
 * Checks a string type that holds at most 255 characters and counts positions from 1. Growth past
 * the limit is cut silently, and positions or counts outside the text are clamped or ignored
 * rather than reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/text.h"

namespace {

TEST(TextTest, EveryWayOfGrowingCutsAt255) {
    const std::string long300(300, 'x');
    EXPECT_EQ(Text(long300).Length(), 255);
    Text t(std::string(250, 'a'));
    t += "bcdefghij";
    EXPECT_EQ(t.Length(), 255);
    // The 250 characters leave room for five more, so "bcdef" fills positions 251 to 255 and
    // "ghij" is dropped.
    EXPECT_EQ(t.At(255), 'f');
    t += 'z';
    EXPECT_EQ(t.Length(), 255);
    Text front("12");
    front.Insert(2, Text(std::string(255, 'y')));
    EXPECT_EQ(front.Length(), 255);
    EXPECT_EQ(front.At(1), '1');
    EXPECT_EQ(front.At(255), 'y');  // the "2" fell off the end
}

TEST(TextTest, InsertOutsideTheTextAppendsOrPrepends) {
    struct Case {
        int position;
        const char* result;
    } cases[] = {{1, "--abc"}, {3, "ab--c"}, {4, "abc--"}, {9, "abc--"}, {0, "--abc"}, {-5, "--abc"}};
    for (const Case& c : cases) {
        Text t("abc");
        t.Insert(c.position, Text("--"));
        EXPECT_EQ(t, c.result) << c.position;
    }
}

TEST(TextTest, CopyDeleteAndPosAtTheEdges) {
    Text t("hello");
    // A count that runs past the end takes just what is there.
    EXPECT_EQ(t.Copy(4, 10), "lo");
    EXPECT_EQ(t.Copy(6, 1), "");
    EXPECT_EQ(t.Copy(0, 2), "he");
    EXPECT_EQ(t.Copy(2, 0), "");
    Text d("hello");
    d.Delete(4, 99);
    EXPECT_EQ(d, "hel");
    d.Delete(9, 1);
    d.Delete(0, 1);
    EXPECT_EQ(d, "hel");
    EXPECT_EQ(t.Pos("l"), 3);
    EXPECT_EQ(t.Pos("lo"), 4);
    EXPECT_EQ(t.Pos("z"), 0);
    Text cut("abc");
    cut.Truncate(-1);
    EXPECT_TRUE(cut.Empty());
}

}  // namespace
