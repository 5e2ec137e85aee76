// The layout calculator: resolved codes, fixed arrangements, computed square grids and the
// window list of a multi-layout reply.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "qel_util/layout_mng.h"

namespace {

typedef std::tuple<int, int, int, int, int> Cell; // left, top, right, bottom, window number

std::vector<Cell> Cells(const CLayoutInformation &l)
{
    std::vector<Cell> out;
    for (const SLayoutCell &c : l.m_vecCells) {
        EXPECT_EQ(0, c.m_nReserved);
        out.emplace_back(c.m_nLeft, c.m_nTop, c.m_nRight, c.m_nBottom, c.m_nWndNo);
    }
    return out;
}

TEST(LayoutMngTest, CodesResolveToTheirArrangementOrGrid)
{
    struct Case {
        unsigned code;
        int type, resolved, columns, rows;
        size_t cells;
    } cases[] = {
        {0, 0, 1, 1, 1, 1},         {1, 0, 1, 1, 1, 1},          {3, 0, 4, 2, 2, 4},
        {5, 0, 6, 3, 3, 6},         {7, 0, 8, 4, 4, 8},          {67, 1, 68, 4, 3, 4},
        {71, 1, 73, 4, 3, 9},       {72, 1, 73, 4, 3, 9},        {70, 1, 70, 4, 3, 6},
        {130, 2, 130, 3, 3, 2},     {131, 2, 131, 3, 3, 3},      {132, 2, 132, 6, 6, 2},
        {9, 0, 0, 3, 3, 9},         {10, 0, 0, 4, 4, 16},        {16, 0, 0, 4, 4, 16},
        {17, 0, 0, 5, 5, 25},       {25, 0, 0, 5, 5, 25},        {36, 0, 0, 6, 6, 36},
        {37, 0, 0, 7, 7, 49},       {49, 0, 0, 7, 7, 49},        {50, 0, 0, 8, 8, 64},
        {64, 0, 0, 8, 8, 64},       {65, 0, 0, 8, 8, 64},        {100, 0, 0, 8, 8, 64},
        {133, 0, 0, 8, 8, 64},      {4294967295u, 0, 0, 8, 8, 64},
    };
    CLayoutMNG mng;
    for (const Case &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        CLayoutInformation l;
        l.m_vecCells.resize(3); // stale cells are dropped
        EXPECT_EQ(0, mng.SetLayout(c.code, l));
        EXPECT_EQ(c.type, l.m_nLayoutType);
        EXPECT_EQ(c.resolved, l.m_nLayoutCode);
        EXPECT_EQ(c.columns, l.m_nColumns);
        EXPECT_EQ(c.rows, l.m_nRows);
        EXPECT_EQ(c.cells, l.m_vecCells.size());
    }
}

TEST(LayoutMngTest, FixedArrangementsPlaceTheirWindows)
{
    struct Case {
        unsigned code;
        std::vector<Cell> cells;
    } cases[] = {
        {0, {Cell(0, 0, 1, 1, 1)}},
        // 2 stacks full-width windows, 66 puts full-height windows side by side.
        {2, {Cell(0, 0, 2, 1, 1), Cell(0, 1, 2, 2, 2)}},
        {66, {Cell(0, 0, 1, 2, 0), Cell(1, 0, 2, 2, 0)}},
        {6, {Cell(0, 0, 2, 2, 1), Cell(2, 0, 3, 1, 2), Cell(2, 1, 3, 2, 3), Cell(0, 2, 1, 3, 4),
             Cell(1, 2, 2, 3, 5), Cell(2, 2, 3, 3, 6)}},
        {69, {Cell(0, 0, 64, 36, 1), Cell(64, 0, 80, 9, 2), Cell(64, 9, 80, 18, 3), Cell(64, 18, 80, 27, 4),
              Cell(64, 27, 80, 36, 5)}},
        {72, {Cell(0, 0, 2, 2, 0), Cell(2, 0, 3, 1, 0), Cell(3, 0, 4, 1, 0), Cell(2, 1, 3, 2, 0),
              Cell(3, 1, 4, 2, 0), Cell(0, 2, 1, 3, 0), Cell(1, 2, 2, 3, 0), Cell(2, 2, 3, 3, 0),
              Cell(3, 2, 4, 3, 0)}},
        // Picture-in-picture: the small windows lie over the full one.
        {130, {Cell(0, 0, 3, 3, 0), Cell(2, 2, 3, 3, 0)}},
        {131, {Cell(0, 0, 3, 3, 0), Cell(0, 2, 1, 3, 0), Cell(2, 2, 3, 3, 0)}},
        {132, {Cell(0, 0, 6, 6, 0), Cell(0, 5, 1, 6, 0)}},
    };
    CLayoutMNG mng;
    for (const Case &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        CLayoutInformation l;
        mng.SetLayout(c.code, l);
        EXPECT_EQ(c.cells, Cells(l));
    }

    // Layout 69 keeps 16:9 in every window: width * 9 == height * 16.
    CLayoutInformation wide;
    mng.SetLayout(69, wide);
    for (const SLayoutCell &cell : wide.m_vecCells)
        EXPECT_EQ((cell.m_nRight - cell.m_nLeft) * 9, (cell.m_nBottom - cell.m_nTop) * 16);
}

TEST(LayoutMngTest, GridsFillRowByRowWithUnnumberedCells)
{
    CLayoutMNG mng;
    CLayoutInformation l;
    mng.SetLayout(9, l);
    std::vector<Cell> expected;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            expected.emplace_back(c, r, c + 1, r + 1, 0);
    EXPECT_EQ(expected, Cells(l));

    mng.SetLayout(4294967295u, l);
    ASSERT_EQ(64u, l.m_vecCells.size());
    EXPECT_EQ(Cell(7, 7, 8, 8, 0), Cells(l).back());
}

TEST(LayoutMngTest, ReplyWindowsAppendAndCountFromOneEachRun)
{
    CLayoutMNG mng;
    CMultiLayoutRsp reply;
    EXPECT_EQ(0, mng.SetLayout(4, reply));
    EXPECT_EQ(0, mng.SetLayout(66, reply));
    EXPECT_EQ(2, reply.m_nColumns);
    EXPECT_EQ(2, reply.m_nRows);

    std::vector<std::vector<int>> got;
    for (const SLayoutWindow &w : reply.m_listWindows)
        got.push_back({w.m_nIndex, w.m_nLeft, w.m_nTop, w.m_nRight, w.m_nBottom});
    const std::vector<std::vector<int>> expected = {
        {1, 0, 0, 1, 1}, {2, 1, 0, 2, 1}, {3, 0, 1, 1, 2}, {4, 1, 1, 2, 2}, {1, 0, 0, 1, 2}, {2, 1, 0, 2, 2},
    };
    EXPECT_EQ(expected, got);

    mng.SetLayout(69, reply);
    EXPECT_EQ(80, reply.m_nColumns);
    EXPECT_EQ(36, reply.m_nRows);
    EXPECT_EQ(11u, reply.m_listWindows.size());
}

} // namespace
