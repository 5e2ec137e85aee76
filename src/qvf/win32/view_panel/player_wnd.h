// CPlayerWnd: one video cell of the panel. This first form is a window with its id, its play
// session and its active mark: it paints the shared background picture, or the shared
// background brush when the picture did not load, and a one-pixel border with the active or the
// normal pen. Video drawing into it comes later.
//
// Threads: the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_PLAYER_WND_H_
#define QVF_WIN32_VIEW_PANEL_PLAYER_WND_H_

#include "platform/wndmsg/wndmsg.h"

#include <string>

class CPlayerWnd : public CWndQ {
public:
    CPlayerWnd();
    ~CPlayerWnd() override;

    void SetWndID(int id) { m_nWndID = id; }
    int GetWndID() const { return m_nWndID; }
    // The window's text names its id and session: "KVPlayerWnd%02d-%d" (no session: "…-").
    void SetSessionID(int session);
    int GetSessionID() const { return m_nSessionID; }
    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }
    bool IsPlaying() const { return m_bPlaying; }
    void SetServiceUrl(const std::string &url) { m_strServiceUrl = url; }
    const std::string &GetServiceUrl() const { return m_strServiceUrl; }

protected:
    void OnPaint(CPaintDCQ &dc) override;

private:
    int m_nWndID = -1;
    int m_nSessionID = -1;
    bool m_bActive = false;
    bool m_bPlaying = false;
    std::string m_strServiceUrl;
};

#endif  // QVF_WIN32_VIEW_PANEL_PLAYER_WND_H_
