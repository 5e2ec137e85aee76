/*
 * Builds the buttons of all layout families once, in OnCreate, and afterwards shows one family at
 * a time. SetCurrentLayout picks the group that holds a code and sets the button states, and
 * LayoutButtons stacks that group in a column. A click comes back as a message to OnButtonClicked,
 * which moves the selection and posts the code to the panel. m_buttons owns the buttons, while
 * m_groups and m_shown hold plain pointers to them.
 */
#include "qvf/win32/view_panel/set_layout_on_bar_dlg.h"

#include "orx/log/orx_log.h"
#include "qvf/win32/view_panel/button_set_active.h"

#include <algorithm>

namespace {

// In the table the codes of one family share their low 8 bits and differ by multiples of 256: 2,
// 258 and 514, for example.
struct CVariant {
    int normalIcon;
    int selectedIcon;
    int code;
};

// The families the panel offers, each with its variants in order (no seven-window family).
const std::vector<std::vector<CVariant>> kFamilies = {
    {{1039, 1040, 1}},
    {{1041, 1042, 2}, {1043, 1044, 258}, {1045, 1046, 514}},
    {{1049, 1050, 3}, {1051, 1052, 259}, {1053, 1054, 515}, {1055, 1056, 771}, {1047, 1048, 1027}},
    {{1057, 1058, 4}, {1059, 1060, 260}},
    {{1061, 1062, 5}},
    {{1065, 1066, 6}, {1063, 1064, 262}},
    {{1067, 1068, 8}},
    {{1069, 1070, 9}, {1071, 1072, 265}},
};

} // namespace

CSetLayOutOnBarDlg::CSetLayOutOnBarDlg(CWndQ *owner) : m_pOwner(owner)
{
    MapMessage(0x87D2, [this](WPARAM w, LPARAM l) { return OnButtonClicked(w, l); });
}

CSetLayOutOnBarDlg::~CSetLayOutOnBarDlg() { DestroyWindow(); }

bool CSetLayOutOnBarDlg::Create()
{
    return CreatePopup(m_pOwner, QStringLiteral("SetLayoutWndClass"), QRect(10, 10, 20, 20));
}

int CSetLayOutOnBarDlg::OnCreate()
{
    for (const auto &family : kFamilies) {
        std::vector<CEntry> group;
        for (const CVariant &v : family) {
            // State 0 (selected) shows the second icon, state 1 (normal) the first.
            m_buttons.emplace_back(new CButtonSetActive(v.selectedIcon, v.normalIcon));
            // The plain pointer stays valid while m_buttons grows, because the vector moves its
            // unique_ptrs and not the buttons they own.
            CButtonSetActive *button = m_buttons.back().get();
            button->m_hOwner = GetSafeHwnd();
            button->m_hOwnerParent = m_pOwner ? m_pOwner->GetSafeHwnd() : 0;
            button->CreateEx(this, QStringLiteral("CButtonSetActive"), QRect(10, 10, BUTTON_SIZE, BUTTON_SIZE), false);
            group.push_back({button, v.code});
        }
        m_groups.push_back(group);
    }
    // Gives the popup a shown group from the start, the single button of code 1.
    SetCurrentLayout(1);
    return 0;
}

void CSetLayOutOnBarDlg::OnDestroy()
{
    // The lists of plain pointers go before the buttons they point to.
    m_shown.clear();
    m_groups.clear();
    m_buttons.clear();
}

void CSetLayOutOnBarDlg::SetCurrentLayout(int code)
{
    ORX_LOG_INFO("Set Current Layout,Layout is :%d", code);
    // The old group is hidden first, since LayoutButtons only shows and places the buttons of the
    // new one.
    for (const CEntry &e : m_shown)
        e.m_pButton->hide();
    m_shown.clear();
    for (const auto &group : m_groups) {
        const bool holds = std::any_of(group.begin(), group.end(), [code](const CEntry &e) { return e.m_nCode == code; });
        if (!holds)
            continue;
        // Code 259, for example, brings up the group of five, with its own button at state 0 and
        // the other four at 1. A code in no group leaves m_shown empty.
        m_shown = group;
        for (const CEntry &e : m_shown) {
            e.m_pButton->m_nState = e.m_nCode == code ? 0 : 1;
            e.m_pButton->update();
        }
        break;
    }
    LayoutButtons();
}

void CSetLayOutOnBarDlg::LayoutButtons()
{
    // The tops run 2, 24, 46 and so on: 20 pixels of button and a gap of 2.
    int y = 2;
    for (const CEntry &e : m_shown) {
        e.m_pButton->setGeometry(1, y, BUTTON_SIZE, BUTTON_SIZE);
        e.m_pButton->show();
        y += BUTTON_STEP;
    }
    update();
}

void CSetLayOutOnBarDlg::OnSize(int, int) { LayoutButtons(); }

void CSetLayOutOnBarDlg::OnPaint(CPaintDCQ &dc)
{
    const QRect r = rect();
    dc.FillRect(r, QBrush(QColor(73, 73, 73)));
    dc.FrameRect(r, QPen(QColor(24, 24, 24), 1));
    dc.FrameRect(r.adjusted(1, 1, -1, -1), QPen(QColor(68, 68, 68), 1));
}

LRESULT CSetLayOutOnBarDlg::OnButtonClicked(WPARAM wParam, LPARAM lParam)
{
    ORX_LOG_INFO("Click Btn Layout.");
    // The pointer from the message is only compared with the shown buttons; access goes through
    // the matching entry.
    const auto *clicked = reinterpret_cast<const CButtonSetActive *>(lParam);
    for (const CEntry &e : m_shown) {
        if (e.m_pButton == clicked) {
            e.m_pButton->m_nState = 0;
            e.m_pButton->update();
            // A click with a nonzero wParam still updates the states but posts nothing.
            if (wParam == 0) {
                ORX_LOG_INFO("Layout Btn Clicked,Layout is:%d.", e.m_nCode);
                CWndQ *panel = m_pOwner ? dynamic_cast<CWndQ *>(m_pOwner->parentWidget()) : nullptr;
                if (!panel || !wndmsg::PostMessage(panel->GetSafeHwnd(), WM_LAYOUT_SELECTED, WPARAM(e.m_nCode), 0))
                    ORX_LOG_INFO("Post Layout Msg to Pannel Fail.");
            }
        } else {
            e.m_pButton->m_nState = 1;
            e.m_pButton->update();
        }
    }
    return 0;
}
