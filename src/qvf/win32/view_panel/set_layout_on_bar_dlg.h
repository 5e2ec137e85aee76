// CSetLayOutOnBarDlg: the popup the play bar opens above its layout button: a column of
// two-state buttons with the variants of the layout family the panel uses now, the current one
// selected. A click on another variant posts WM_LAYOUT_SELECTED (0x87E0, wParam the layout
// code) to the play bar's parent, the panel; the popup does not close itself.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_SET_LAYOUT_ON_BAR_DLG_H_
#define QVF_WIN32_VIEW_PANEL_SET_LAYOUT_ON_BAR_DLG_H_

#include "platform/wndmsg/wndmsg.h"

#include <memory>
#include <vector>

class CButtonSetActive;

class CSetLayOutOnBarDlg : public CWndQ {
public:
    enum : UINT { WM_LAYOUT_SELECTED = 0x87E0 };
    enum { BUTTON_SIZE = 20, BUTTON_STEP = 22 };

    struct CEntry {
        CButtonSetActive *m_pButton;
        int m_nCode;
    };

    // owner: the play bar, whose parent (the panel) gets the choices.
    explicit CSetLayOutOnBarDlg(CWndQ *owner);
    ~CSetLayOutOnBarDlg() override;

    // The non-activating popup, owned by the play bar.
    bool Create();
    // Shows the group that holds code (none: no buttons), code's button selected.
    void SetCurrentLayout(int code);
    int ShownCount() const { return static_cast<int>(m_shown.size()); }
    const std::vector<CEntry> &Shown() const { return m_shown; }

protected:
    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnPaint(CPaintDCQ &dc) override;

private:
    void LayoutButtons();
    LRESULT OnButtonClicked(WPARAM wParam, LPARAM lParam);

    CWndQ *m_pOwner;
    std::vector<std::vector<CEntry>> m_groups;
    std::vector<std::unique_ptr<CButtonSetActive>> m_buttons;  // owns every button of the groups
    std::vector<CEntry> m_shown;
};

#endif  // QVF_WIN32_VIEW_PANEL_SET_LAYOUT_ON_BAR_DLG_H_
