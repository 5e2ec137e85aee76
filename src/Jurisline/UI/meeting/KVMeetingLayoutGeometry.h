// The meeting grid as plain geometry: the cell tables of the fixed layout types, the automatic
// grid for a participant count, the 16:9 layout rectangle and the grid shape that wastes the
// fewest pixels. Cells are in grid units (x column, y row, width and height the spans).
#ifndef JURISLINE_UI_MEETING_KVMEETINGLAYOUTGEOMETRY_H_
#define JURISLINE_UI_MEETING_KVMEETINGLAYOUTGEOMETRY_H_

#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>

namespace KVMeetingLayout {

enum : int {
    UniformBit = 0x100,
    BigCellBit = 0x200,
    AutoLayout = 0x400,
    SpeakLayout = 0x800,
    FloatLayout = 0x801,
};

// The cells of a uniform (0x1xx) or big-cell (0x2xx) type, with the grid they span. A 0x1xx
// value outside the table is 1 x 1; a 0x2xx value outside it, or any other value, has no cells
// (cols and rows 0).
QList<QRect> cellsForType(int nType, int *nCols, int *nRows);

// The automatic grid for nCount participants (at most 25) in a target of the given size.
QList<QRect> autoCells(int nCount, const QSize &target, int *nCols, int *nRows);

// (rows, cols) for n participants; the shapes without a fixed answer come from bestGridForCount.
QPair<int, int> gridForCount(int n, const QSize &target);

// (rows, cols) of the 16:9-cell grid wasting the fewest pixels of the target; among equal wastes
// the candidate tried last; (1, 1) without candidates.
QPair<int, int> bestGridForCount(int n, const QSize &target);

// The largest centred rectangle of nCols x nRows 16:9 cells inside r.
QRect calcLayoutRect(const QRect &r, int nCols, int nRows);

} // namespace KVMeetingLayout

#endif // JURISLINE_UI_MEETING_KVMEETINGLAYOUTGEOMETRY_H_
