// Which screen rows a host terminal shows when it has fewer rows than the PC screen.
#include <gtest/gtest.h>

#include "platform/host/presenter.h"

namespace {

TEST(ScreenView, ATerminalWithRoomShowsEveryRowInPlace) {
    const ScreenView view = ViewOf(50, 50, 40, 0);
    for (int row = 0; row < 50; ++row) {
        EXPECT_EQ(view.RowOnLine(row), row);
        EXPECT_EQ(view.LineOfRow(row), row);
    }
    EXPECT_EQ(ViewOf(25, 60, 24, 0).LineOfRow(24), 24);
}

TEST(ScreenView, ASmallerTerminalKeepsTheTopTwoRowsAndFollowsTheCursor) {
    // 50 screen rows on a 25-row terminal: lines 0 and 1 always show rows 0 and 1 (the bar).
    ScreenView view = ViewOf(50, 25, 10, 0);
    EXPECT_EQ(view.RowOnLine(0), 0);
    EXPECT_EQ(view.RowOnLine(1), 1);
    EXPECT_EQ(view.RowOnLine(2), 2);
    EXPECT_EQ(view.LineOfRow(10), 10);
    EXPECT_EQ(view.LineOfRow(30), -1);

    // The cursor moves below the band: the band moves just far enough to show it last.
    view = ViewOf(50, 25, 30, view.BandOffset);
    EXPECT_EQ(view.LineOfRow(30), 24);
    EXPECT_EQ(view.RowOnLine(1), 1);
    EXPECT_EQ(view.RowOnLine(2), 8);

    // Back up within the band: nothing moves. Above it: the band follows.
    view = ViewOf(50, 25, 20, view.BandOffset);
    EXPECT_EQ(view.RowOnLine(2), 8);
    view = ViewOf(50, 25, 4, view.BandOffset);
    EXPECT_EQ(view.RowOnLine(2), 4);
    EXPECT_EQ(view.LineOfRow(4), 2);

    // The cursor on a bar row leaves the band where it was.
    EXPECT_EQ(ViewOf(50, 25, 0, 6).RowOnLine(2), 8);

    // The band never runs past the screen's last row.
    view = ViewOf(43, 25, 42, 0);
    EXPECT_EQ(view.RowOnLine(24), 42);
    EXPECT_EQ(ViewOf(43, 25, 42, 99).RowOnLine(24), 42);
}

}  // namespace
