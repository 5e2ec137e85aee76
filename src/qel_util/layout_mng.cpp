/*
 * Turns a layout code into window rectangles on a cell grid. ResolveCode first maps codes that
 * share an arrangement onto one code, then kFixedLayouts is searched for it, and a miss is taken
 * as a window count for a square grid sized by GridSide. The reply form runs the record form on a
 * local CLayoutInformation and copies its cells, so both give the same geometry.
 */
#include "qel_util/layout_mng.h"

#include <cstddef>

namespace {

// One table row. cells has room for the nine windows of the largest arrangement; cellCount says
// how many are filled and must match the initializer, as only that many are copied out.
struct SFixedLayout {
    unsigned code;
    int type;
    int columns;
    int rows;
    std::size_t cellCount;
    SLayoutCell cells[9]; // left, top, right, bottom, window number
};

// The fixed arrangements, cells in window order.
const SFixedLayout kFixedLayouts[] = {
    {1, 0, 1, 1, 1, {{0, 0, 1, 1, 1, 0}}},
    {2, 0, 2, 2, 2, {{0, 0, 2, 1, 1, 0}, {0, 1, 2, 2, 2, 0}}},
    {4, 0, 2, 2, 4, {{0, 0, 1, 1, 1, 0}, {1, 0, 2, 1, 2, 0}, {0, 1, 1, 2, 3, 0}, {1, 1, 2, 2, 4, 0}}},
    {6, 0, 3, 3, 6,
     {{0, 0, 2, 2, 1, 0}, {2, 0, 3, 1, 2, 0}, {2, 1, 3, 2, 3, 0}, {0, 2, 1, 3, 4, 0}, {1, 2, 2, 3, 5, 0},
      {2, 2, 3, 3, 6, 0}}},
    {8, 0, 4, 4, 8,
     {{0, 0, 3, 3, 1, 0}, {3, 0, 4, 1, 2, 0}, {3, 1, 4, 2, 3, 0}, {3, 2, 4, 3, 4, 0}, {0, 3, 1, 4, 5, 0},
      {1, 3, 2, 4, 6, 0}, {2, 3, 3, 4, 7, 0}, {3, 3, 4, 4, 8, 0}}},
    {66, 1, 2, 2, 2, {{0, 0, 1, 2, 0, 0}, {1, 0, 2, 2, 0, 0}}},
    {68, 1, 4, 3, 4, {{0, 0, 3, 3, 0, 0}, {3, 0, 4, 1, 0, 0}, {3, 1, 4, 2, 0, 0}, {3, 2, 4, 3, 0, 0}}},
    // One large 16:9 window and four small 16:9 windows in a column on its right.
    {69, 1, 80, 36, 5,
     {{0, 0, 64, 36, 1, 0}, {64, 0, 80, 9, 2, 0}, {64, 9, 80, 18, 3, 0}, {64, 18, 80, 27, 4, 0},
      {64, 27, 80, 36, 5, 0}}},
    {70, 1, 4, 3, 6,
     {{0, 0, 2, 2, 0, 0}, {2, 0, 4, 2, 0, 0}, {0, 2, 1, 3, 0, 0}, {1, 2, 2, 3, 0, 0}, {2, 2, 3, 3, 0, 0},
      {3, 2, 4, 3, 0, 0}}},
    {73, 1, 4, 3, 9,
     {{0, 0, 2, 2, 0, 0}, {2, 0, 3, 1, 0, 0}, {3, 0, 4, 1, 0, 0}, {2, 1, 3, 2, 0, 0}, {3, 1, 4, 2, 0, 0},
      {0, 2, 1, 3, 0, 0}, {1, 2, 2, 3, 0, 0}, {2, 2, 3, 3, 0, 0}, {3, 2, 4, 3, 0, 0}}},
    {130, 2, 3, 3, 2, {{0, 0, 3, 3, 0, 0}, {2, 2, 3, 3, 0, 0}}},
    {131, 2, 3, 3, 3, {{0, 0, 3, 3, 0, 0}, {0, 2, 1, 3, 0, 0}, {2, 2, 3, 3, 0, 0}}},
    {132, 2, 6, 6, 2, {{0, 0, 6, 6, 0, 0}, {0, 5, 1, 6, 0, 0}}},
};

const int kMaxGridSide = 8; // a computed grid holds at most 64 windows

// Counts 3, 5 and 7 go up to the next fixed layout, so 5 yields six windows. Each code substituted
// here needs a row in kFixedLayouts, or it would be taken as a window count.
unsigned ResolveCode(unsigned code)
{
    switch (code) {
    case 0: return 1;
    case 3: return 4;
    case 5: return 6;
    case 7: return 8;
    case 67: return 68;
    case 71:
    case 72: return 73;
    default: return code;
    }
}

// The smallest side k with k * k >= count, at most kMaxGridSide. Integer steps only: no
// rounding at perfect squares and no overflow for the largest codes.
int GridSide(unsigned count)
{
    // For 9 the loop stops at 3, since 9 is not below 9; for 10 it goes on to 4; for 1000 it stops
    // at the limit of 8.
    int k = 1;
    while (k < kMaxGridSide && static_cast<unsigned>(k * k) < count)
        ++k;
    return k;
}

} // namespace

CLayoutMNG::CLayoutMNG() = default;
CLayoutMNG::~CLayoutMNG() = default;
CLayoutMNG &CLayoutMNG::operator=(const CLayoutMNG &) { return *this; }

int CLayoutMNG::SetLayout(unsigned int layoutCode, CLayoutInformation &layout)
{
    const unsigned code = ResolveCode(layoutCode);
    // Needed for the grid branch, which appends; cells of an earlier call would otherwise stay in
    // front.
    layout.m_vecCells.clear();
    for (const SFixedLayout &fixed : kFixedLayouts) {
        if (fixed.code != code)
            continue;
        layout.m_nLayoutType = fixed.type;
        // The resolved code is stored, not the requested one: a request for 7 reads back as 8.
        layout.m_nLayoutCode = static_cast<int>(code);
        layout.m_nColumns = fixed.columns;
        layout.m_nRows = fixed.rows;
        layout.m_vecCells.assign(fixed.cells, fixed.cells + fixed.cellCount);
        return 0;
    }

    // The grid is filled completely even when the count is smaller: code 10 gives 4 by 4 and 16
    // cells.
    const int side = GridSide(code);
    layout.m_nLayoutType = 0;
    layout.m_nColumns = side;
    layout.m_nRows = side;
    layout.m_vecCells.reserve(static_cast<std::size_t>(side * side));
    // Rows from the top, each from the left, which sets the window order: in a 4 by 4 grid the
    // sixth cell has r = 1, c = 1 and covers (1, 1, 2, 2).
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            SLayoutCell cell;
            cell.m_nLeft = c;
            cell.m_nTop = r;
            cell.m_nRight = c + 1;
            cell.m_nBottom = r + 1;
            layout.m_vecCells.push_back(cell);
        }
    }
    layout.m_nLayoutCode = 0;
    return 0;
}

int CLayoutMNG::SetLayout(unsigned int layoutCode, CMultiLayoutRsp &reply)
{
    CLayoutInformation layout;
    SetLayout(layoutCode, layout);
    int32_t index = 0;
    for (const SLayoutCell &cell : layout.m_vecCells) {
        SLayoutWindow window;
        // Counted here rather than taken from m_nWndNo, which is 0 for grids and for layouts such
        // as 66; their windows still get 1, 2 and so on.
        window.m_nIndex = ++index;
        window.m_nLeft = cell.m_nLeft;
        window.m_nTop = cell.m_nTop;
        window.m_nRight = cell.m_nRight;
        window.m_nBottom = cell.m_nBottom;
        reply.m_listWindows.push_back(window);
    }
    reply.m_nColumns = layout.m_nColumns;
    reply.m_nRows = layout.m_nRows;
    return 0;
}
