// CViewPanelDemoDlg: the demo's main window. A column of test controls 200 pixels wide on the
// left (each carries its template id as object name, "1003" for the URL list, and its label);
// the panel (CViewPanel) fills the rest. It is a wndmsg window (CWndQ), so the panel's notices
// reach it by handle: the LAN notices go to CDemoActions, the others are answered with 0.
//
// Start-up: creates "view_panel_demo.ini" beside the program with the creation values when
// missing, loads the fields, boots the node once per process (InitOrx), creates the panel with
// this window's handle and lays it flush with x 200 and the bottom edge; "Exe" "AutoStart" not 0
// starts the capture, makes window 1 active and plays the saved URLs. Closing saves the fields,
// stops every play and both captures. "New" opens one second dialog with a panel of its own.
//
// The lower part of the column is the crypto console: its requests go out in the panel's name
// (SendViaPanelTask) and their answers come back as WM_PANEL_ORX_NOTIFY, each turned into a box,
// a field, a trace line or the start of the capture or play that waited for its crypto session.
// The passwords it handles are never written to a log, a trace or a box.
//
// The system menu (Alt+Space, at the window's top left corner) carries the about item: it sends
// WM_SYSCOMMAND with the item's id to the window, which opens the about box modally.
//
// GUI thread only; owns its panel, its actions and its second dialog.
#ifndef QVF_WIN32_VIEW_PANEL_DEMO_DEMO_DIALOG_H_
#define QVF_WIN32_VIEW_PANEL_DEMO_DEMO_DIALOG_H_

#include "platform/wndmsg/wndmsg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel_demo/demo_actions.h"
#include "qvf/win32/view_panel_demo/demo_settings.h"

#include <QDialog>
#include <QString>

#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The about box: the program's name and version beside its icon, and one button that closes it.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget *parent);
};

class CViewPanelDemoDlg : public CWndQ {
public:
    static constexpr UINT kSysCommand = 0x0112;  // WM_SYSCOMMAND
    static constexpr WPARAM kAboutCommand = 16;  // the system menu's about item

    // folder: where the settings file lives (the program's folder).
    explicit CViewPanelDemoDlg(const QString &folder);
    ~CViewPanelDemoDlg() override;

    // Makes the window and runs the start-up; false when the window could not be made.
    bool Start();
    CViewPanel *panel() const { return m_panel.get(); }
    CViewPanelDemoDlg *secondDialog() const { return m_second.get(); }
    const demo::CIniFile &settings() const { return m_ini; }
    QMenu *systemMenu() const { return m_systemMenu; }
    demo::CDemoActions &actions() { return *m_actions; }

    void LoadSettings();
    void SaveSettings();

    // Sends a request in the panel's name: the panel window's task as sender, an all-zero
    // destination (the dispatcher hands it to the task registered for its type), so the answer
    // comes back through the panel. False without a panel or its task, or when not sent.
    template <class T>
    bool SendViaPanelTask(const T &rec)
    {
        if (!m_panel)
            return false;
        CWinTask *task = m_panel->GetWinTaskByWindow(m_panel->GetPanelWnd());
        if (!task)
            return false;
        return SendTypedMsg(task, rec, COrxMsgAddr(0, 0, 0, 0)) == 0;
    }
    // The stream quality (1 to 4) for the session in the active window (-1 when it shows none).
    bool SendStreamQuality(int level);
    bool SendFaceDetection();

    // The crypto console: a call id's session bits (1 capture waits, 2 play waits, 4 started);
    // bits are only added, an absent call id reads 0.
    int GetSessionFlags(int callId) const;
    void SetSessionFlags(int callId, int bits);
    bool moduleOpen() const { return m_bModuleOpen; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnSize(int width, int height) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void BuildSystemMenu();
    void LayPanel();
    void OpenSecondDialog();
    void OnDebug();
    void BuildCryptoControls(class QGridLayout *g, int &row, QWidget *column);
    void OpenOrCloseModule();
    void StartCryptoSession(int callId);
    void SendCallIdRequest(bool alloc);
    void SendImRequest(bool encrypt);
    void OnPanelOrxNotify(int type, const void *record);
    void Tell(const QString &text);
    void ShutDown();
    std::string Text(QLineEdit *edit) const;
    int Number(QLineEdit *edit) const;
    std::string SelectedLanEntry() const;

    demo::CIniFile m_ini;
    std::unique_ptr<CViewPanel> m_panel;
    std::unique_ptr<demo::DemoPanelPort> m_port;
    std::unique_ptr<demo::CDemoActions> m_actions;
    std::unique_ptr<CViewPanelDemoDlg> m_second;
    bool m_bShutDown = false;

    QLineEdit *m_layout = nullptr;       // 1001
    QComboBox *m_protocol = nullptr;     // 1021
    QLineEdit *m_ipPort = nullptr;       // 1005
    QCheckBox *m_decrypt = nullptr;      // 1049
    QLineEdit *m_decryptId = nullptr;    // 1048
    QPlainTextEdit *m_urls = nullptr;    // 1003
    QLineEdit *m_recordId = nullptr;     // 1012
    QLineEdit *m_startTime = nullptr;    // 1010
    QLineEdit *m_debug[4] = {};          // 1055, 1015, 1017, 1019
    QLineEdit *m_captureSession = nullptr; // 1022
    QCheckBox *m_screen = nullptr;       // 1024
    QCheckBox *m_encrypt = nullptr;      // 1045
    QLineEdit *m_encryptId = nullptr;    // 1044
    QLineEdit *m_myName = nullptr;       // 1029
    QPushButton *m_find = nullptr;       // 1032
    QComboBox *m_lanBox = nullptr;       // 1031
    QLineEdit *m_tfPath = nullptr;       // 1038
    QLineEdit *m_userId = nullptr;       // 1036
    QLineEdit *m_password = nullptr;     // 1047
    QListWidget *m_log = nullptr;        // the log list
    QMenu *m_systemMenu = nullptr;
    QLineEdit *m_peerId = nullptr;       // 1043
    QLineEdit *m_imText = nullptr;       // 1062
    QLineEdit *m_imOut = nullptr;        // 1063
    QCheckBox *m_imFile = nullptr;       // 1061
    QPushButton *m_init = nullptr;       // 1035
    std::map<int, int> m_sessionFlags;
    bool m_bModuleOpen = false;
    bool m_bOffline = false;
    int m_nRequestCounter = 0;
};

#endif // QVF_WIN32_VIEW_PANEL_DEMO_DEMO_DIALOG_H_
