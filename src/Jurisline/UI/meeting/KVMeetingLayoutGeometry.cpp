/*
 * Turns a layout type or a participant count into cells in grid units, and fits the resulting grid
 * into a pixel rectangle. Fixed types are looked up in tables by cellsForType; automatic ones go
 * through autoCells, which takes the grid from gridForCount and the enlarged cell from
 * autoBigCell. Note the differing order: the grid functions return rows first, while the tables
 * and output parameters put columns first.
 */
#include "Jurisline/UI/meeting/KVMeetingLayoutGeometry.h"

#include <QMap>

#include <algorithm>

namespace KVMeetingLayout {

namespace {

struct BigCellType {
    int type;
    int cols;
    int rows;
    QList<QRect> cells;
};

// The cells of a type fill its grid exactly: 0x201 has 2 x 3 = 6 units, 4 in the big cell and 1 in
// each of the other two. The big cell is not always first in the list: it is second in 0x203 and
// last in 0x204.
const QList<BigCellType> &bigCellTypes()
{
    static const QList<BigCellType> types = {
        {0x201, 2, 3, {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}}},
        {0x202, 3, 2, {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}}},
        {0x203, 2, 3, {{0, 0, 1, 1}, {0, 1, 2, 2}, {1, 0, 1, 1}}},
        {0x204, 3, 2, {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 2, 2}}},
        {0x205, 3, 4, {{0, 0, 3, 3}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}}},
        {0x206, 4, 5, {{0, 0, 4, 4}, {0, 4, 1, 1}, {1, 4, 1, 1}, {2, 4, 1, 1}, {3, 4, 1, 1}}},
        {0x207, 3, 3, {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}}},
        {0x208, 3, 4,
         {{0, 0, 2, 3}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}, {2, 3, 1, 1}}},
        {0x209, 4, 4,
         {{0, 0, 3, 3}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 0, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1},
          {3, 3, 1, 1}}},
        {0x20A, 3, 4,
         {{0, 0, 2, 2}, {0, 2, 1, 1}, {0, 3, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1}, {2, 0, 1, 1}, {2, 1, 1, 1},
          {2, 2, 1, 1}, {2, 3, 1, 1}}},
    };
    return types;
}

QList<QRect> uniformCells(int cols, int rows)
{
    QList<QRect> cells;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            cells.append(QRect(x, y, 1, 1));
    return cells;
}

// The big cell of the automatic grid for n participants, or an empty rectangle.
QRect autoBigCell(int n)
{
    if (n == 3)
        return QRect(0, 0, 1, 2);
    if (n == 5 || n == 6)
        return QRect(0, 0, 2, 2);
    if (n == 7 || n == 8)
        return QRect(0, 0, 3, 3);
    if (n == 9)
        return QRect(0, 0, 2, 4);
    if (n == 10 || n == 11)
        return QRect(0, 0, 2, 3);
    if (n == 12 || n == 13)
        return QRect(0, 0, 2, 2);
    return QRect();
}

} // namespace

QList<QRect> cellsForType(int nType, int *nCols, int *nRows)
{
    int cols = 0;
    int rows = 0;
    QList<QRect> cells;
    if (nType & UniformBit) {
        static const int shapes[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 3}, {3, 4},
                                        {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
        // 0x106 gives index 5, so 3 columns by 4 rows and 12 cells; 0x100 gives -1 and keeps the 1
        // x 1 set below.
        const int index = nType - 0x101;
        cols = rows = 1;
        if (index >= 0 && index < int(sizeof shapes / sizeof shapes[0])) {
            cols = shapes[index][0];
            rows = shapes[index][1];
        }
        cells = uniformCells(cols, rows);
    } else if (nType & BigCellBit) {
        for (const BigCellType &t : bigCellTypes()) {
            if (t.type == nType) {
                cols = t.cols;
                rows = t.rows;
                cells = t.cells;
            }
        }
    }
    if (nCols)
        *nCols = cols;
    if (nRows)
        *nRows = rows;
    return cells;
}

QList<QRect> autoCells(int nCount, const QSize &target, int *nCols, int *nRows)
{
    const int n = std::min(nCount, 25);
    const QPair<int, int> grid = gridForCount(n, target);
    const int rows = grid.first;
    const int cols = grid.second;
    const QRect big = autoBigCell(n);
    QList<QRect> cells;
    // Walks row by row and stops at n cells. For 5 in a 3 x 3 grid that is the big cell, (2,0),
    // (2,1), (0,2) and (1,2); (2,2) stays empty though the grid is still reported as 3 x 3. A
    // count of 0 gives no cells in a 1 x 1 grid.
    for (int y = 0; y < rows && cells.size() < n; ++y) {
        for (int x = 0; x < cols && cells.size() < n; ++x) {
            if (!big.isEmpty() && big.contains(x, y)) {
                // The big cell is added once, at its top left corner; the other positions it
                // covers are passed over.
                if (x == big.x() && y == big.y())
                    cells.append(big);
                continue;
            }
            cells.append(QRect(x, y, 1, 1));
        }
    }
    if (nCols)
        *nCols = cols;
    if (nRows)
        *nRows = rows;
    return cells;
}

QPair<int, int> gridForCount(int n, const QSize &target)
{
    if (n == 2)
        return {1, 2};
    if (n == 3 || n == 4)
        return {2, 2};
    if (n == 5 || n == 6)
        return {3, 3};
    if (n >= 7 && n <= 13)
        return {4, 4};
    return bestGridForCount(n, target);
}

QPair<int, int> bestGridForCount(int n, const QSize &target)
{
    const long long W = target.width();
    const long long H = target.height();
    QMap<long long, QPair<int, int>> byWaste;
    // Waste is the width left over when the grid fills the height, or else the height left over
    // when it fills the width. For 1920 x 1080, 4 rows by 4 columns waste 0, while 3 by 5 would
    // need a width of 3200 and so waste 1080 - 648 = 432.
    const auto enter = [&](int R, int C) {
        const long long w = H * C * 16 / (R * 9);
        const long long waste = W - w >= 0 ? W - w : H - W * R * 9 / (C * 16);
        // The map sorts by waste, so its first entry is the best, and insert overwrites an entry
        // of equal waste.
        byWaste.insert(waste, {R, C});
    };
    for (int a = 1; a <= (n + 1) / 2; ++a) {
        // Rounds n / a up so that everyone gets a cell: 14 over 4 gives 4. Going to half of n is
        // enough because both orientations are entered.
        const int b = (n + a - 1) / a;
        // Candidate (b, a): rows b cols a, then rows a cols b.
        enter(b, a);
        enter(a, b);
    }
    if (byWaste.isEmpty())
        return {1, 1};
    return byWaste.first();
}

QRect calcLayoutRect(const QRect &r, int nCols, int nRows)
{
    if (nCols <= 0 || nRows <= 0)
        return r;
    // The width the grid needs at full height. For 2 x 2 cells in 1920 x 1200 that is 2133, too
    // wide, so the height is derived instead: 1080, placed 60 px down. The 64-bit products cannot
    // overflow as int ones might.
    const int w = int(qint64(r.height()) * nCols * 16 / (qint64(nRows) * 9));
    if (r.width() - w >= 0)
        return QRect(r.x() + (r.width() - w) / 2, r.y(), w, r.height());
    const int h = int(qint64(r.width()) * nRows * 9 / (qint64(nCols) * 16));
    return QRect(r.x(), r.y() + (r.height() - h) / 2, r.width(), h);
}

} // namespace KVMeetingLayout
