// The layout calculator: a layout code becomes a grid of columns by rows and, per window, the
// rectangle of grid cells it covers. Thirteen codes are fixed arrangements; any other code is a
// window count and gives the smallest square grid holding that many, at most 8 by 8.
//
// Stateless: every call works on the record the caller passes, from any thread. Coordinates
// are in grid cells (right and bottom exclusive); mapping them to pixels is the caller's.
#ifndef QEL_UTIL_LAYOUT_MNG_H_
#define QEL_UTIL_LAYOUT_MNG_H_

#include "qel_util/qel_util_export.h"

#include <cstdint>
#include <list>
#include <vector>

struct SLayoutCell {
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;
    int32_t m_nWndNo = 0;    // 1, 2, ... for the layouts 1, 2, 4, 6, 8 and 69; else 0
    int32_t m_nReserved = 0;
};

// The layout record of SetLayout's first form; its definition is shared with the callers.
class CLayoutInformation {
public:
    CLayoutInformation() = default;
    virtual ~CLayoutInformation() = default;

    int m_nLayoutType = 0; // 0 even splits and grids, 1 large-and-small, 2 picture-in-picture
    int m_nLayoutCode = 0; // the resolved code of a fixed arrangement; 0 for a grid
    int m_nColumns = 0;
    int m_nRows = 0;
    std::vector<SLayoutCell> m_vecCells; // the windows, in window order
};

// One window of a multi-layout reply.
struct SLayoutWindow {
    int32_t m_nIndex = 0; // 1-based position within one SetLayout run
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;
};

// The integration server's multi-layout reply, with only the members the calculator fills.
class CMultiLayoutRsp {
public:
    int m_nColumns = 0;
    int m_nRows = 0;
    std::list<SLayoutWindow> m_listWindows;
};

class QEL_UTIL_API CLayoutMNG {
public:
    CLayoutMNG();
    ~CLayoutMNG();
    CLayoutMNG &operator=(const CLayoutMNG &other);

    // Fills layout (cells emptied first). Always 0.
    int SetLayout(unsigned int layoutCode, CLayoutInformation &layout);
    // Appends the code's windows to reply's list, indexed from 1 for this call, and sets its
    // grid size; the list is not emptied first. Always 0.
    int SetLayout(unsigned int layoutCode, CMultiLayoutRsp &reply);
};

#endif
