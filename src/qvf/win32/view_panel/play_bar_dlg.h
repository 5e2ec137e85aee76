// CPlayBarDlg: the 24-pixel strip along the panel's bottom edge: a progress control for recorded
// playback and, at its right end, four icon buttons: 1 full screen, 2 picture stretch, 3 pause,
// 4 layout choice (which opens the layout popup above it). The bar only reports what the user
// does, posted to its parent (the panel): WM_PLAYBAR_FULLSCREEN (0x87EC, the new state),
// WM_PLAYBAR_STRETCH (0x87DE, the new type), WM_PLAYBAR_PAUSE (0x87DC, the state asked for); the
// progress control posts the seeks. The panel tells the bar what to show.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_PLAY_BAR_DLG_H_
#define QVF_WIN32_VIEW_PANEL_PLAY_BAR_DLG_H_

#include "platform/wndmsg/wndmsg.h"

#include <QRect>

#include <map>
#include <memory>
#include <vector>

class CProgressControl;
class CSetLayOutOnBarDlg;

class CPlayBarDlg : public CWndQ {
public:
    enum : UINT {
        WM_PLAYBAR_PAUSE = 0x87DC,
        WM_PLAYBAR_STRETCH = 0x87DE,
        WM_PLAYBAR_FULLSCREEN = 0x87EC,
        POPUP_TIMER = 1000,
    };
    enum { HEIGHT = 24, BUTTON_WIDTH = 22, BUTTON_HEIGHT = 20, POPUP_MS = 100 };

    CPlayBarDlg();
    ~CPlayBarDlg() override;

    void SetProgress(int total, double position);
    void SetPauseState(bool paused);
    void SetFullScreenState(bool full);
    void SetStretchType(int type);
    // Places the buttons from the right edge and the progress control in the rest.
    void RecalcButtons();
    void CloseLayoutPopup();
    CProgressControl *Progress() const { return m_pProgress.get(); }
    CSetLayOutOnBarDlg *LayoutPopup() const { return m_pLayoutPopup.get(); }

    bool m_bFullScreen = false;
    int m_nStretchType = 1;
    bool m_bPaused = false;
    int m_nPressedButton = -1;
    std::vector<int> m_vecButtonIds;
    std::map<int, bool> m_mapButtonVisible;
    std::map<int, QRect> m_mapButtonRect;
    std::map<int, HICON> m_mapIconNormal;
    std::map<int, HICON> m_mapIconPressed;
    bool m_bLayoutPopupShown = false;
    int m_nPopupButtonCount = 1;
    bool m_bShowProgress = true;  // the progress control is shown

protected:
    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnPaint(CPaintDCQ &dc) override;
    void OnLButtonDown(const QPoint &point) override;
    void OnLButtonUp(const QPoint &point) override;
    void OnTimer(UINT id) override;

private:
    void SetIcons(int id, int normal, int pressed);
    void ToggleLayoutPopup();
    // The popup's place just above button 4, in screen coordinates.
    QRect PopupRect() const;
    void PostToParent(UINT msg, WPARAM wParam);

    std::unique_ptr<CProgressControl> m_pProgress;
    std::unique_ptr<CSetLayOutOnBarDlg> m_pLayoutPopup;
};

#endif  // QVF_WIN32_VIEW_PANEL_PLAY_BAR_DLG_H_
