// The drawing objects every panel and player window of the process shares: three brushes, two
// pens and two pictures, made by the first panel's constructor and deleted when the last panel
// goes with no player window left alive; and the count of live player windows of all panels.
// Changing a colour or the background picture through one panel changes it for all panels.
//
// Threads: the GUI thread only (all panels of a process live on one GUI thread).
#ifndef QVF_WIN32_VIEW_PANEL_PANEL_SHARED_H_
#define QVF_WIN32_VIEW_PANEL_PANEL_SHARED_H_

#include <QBrush>
#include <QIcon>
#include <QImage>
#include <QPen>

struct CPanelShared {
    bool m_bBrushes = false;     // the three brushes exist
    QBrush m_playerBackground;   // players without video: solid 0x646464
    QBrush m_titleBar;           // title bars: solid 0x505050
    QBrush m_infoBar;            // information bars: solid 0xFFFFFF
    bool m_bActivePen = false;
    QPen m_activeBorder;         // active player's border: 1 pixel, 0xC8C8C8
    bool m_bBorderPen = false;
    QPen m_border;               // the other players' border: 1 pixel, black
    QImage m_audioOnly;          // "image/audio_only.png"; null when it did not load
    QImage m_background;         // "image/bg.png"; null when it did not load

    // Makes what does not exist yet (the construction step of a panel).
    void Make();
    // Deletes everything: the next panel makes it again.
    void Delete();
    bool Exists() const { return m_bBrushes || m_bActivePen || m_bBorderPen || !m_audioOnly.isNull() || !m_background.isNull(); }
};

CPanelShared &PanelShared();

// An icon of the panel's resources by id, loaded once and kept for the process (the buttons'
// shared icons); null when the bundle has none of that id.
QIcon *PanelIcon(int id);

// Live player windows of every panel of the process.
extern int g_nPlayerWndCount;

#endif  // QVF_WIN32_VIEW_PANEL_PANEL_SHARED_H_
