// The export face of the panel library (libview_panel.so): VIEW_PANEL_API marks what its hosts
// call (CViewPanel, CLayoutInfo, CWinTask and the multi-playback request); everything else
// stays internal.
#ifndef QVF_WIN32_VIEW_PANEL_VIEW_PANEL_EXPORT_H_
#define QVF_WIN32_VIEW_PANEL_VIEW_PANEL_EXPORT_H_

#define VIEW_PANEL_API __attribute__((visibility("default")))

#endif  // QVF_WIN32_VIEW_PANEL_VIEW_PANEL_EXPORT_H_
