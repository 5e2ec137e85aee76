/*
 * Builds the demo's main window, a column of controls on the left with the panel beside it, and
 * carries traffic both ways between them. The constructor binds the hooks of CDemoActions to the
 * dialog; Start then creates the window, the controls, the settings and the panel, in that order.
 * A click reads the fields at that moment and either calls m_actions, which reaches the panel
 * through ViewPanelPort, or fills a request for SendViaPanelTask. Answers and LAN events come back
 * as window messages in WindowProc, with request answers handled by OnPanelOrxNotify.
 * m_sessionFlags links the two directions: it remembers which work waits for a crypto session.
 */
#include "qvf/win32/view_panel_demo/demo_dialog.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/win32/view_panel/view_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QCursor>
#include <QDesktopServices>
#include <QUrl>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStringList>
#include <QVBoxLayout>

#include <QFileDialog>

#include <cstdlib>
#include <ctime>
#include <random>

namespace {

// Width in pixels of the control column, and so also the panel's left edge. BuildControls and
// LayPanel both use it: in a dialog 1029 wide the panel starts at x 200 and gets 829.
const int kColumn = 200;
// A player window asks for the stream-quality menu (wParam its window id).
const UINT kStreamQualityMenu = 0x87F3;

// The panel's exports as the demo's controls call them.
class ViewPanelPort : public demo::DemoPanelPort {
public:
    // Holds a reference and no ownership, so the panel must outlive the port. Start therefore
    // makes the panel first, then the port, and hands the port to m_actions last.
    explicit ViewPanelPort(CViewPanel &p) : v(p) {}
    int GetActiveWndID() override { return v.GetActiveWndID(); }
    int GetSessionIDByWinID(int w) override { return v.GetSessionIDByWinID(w); }
    int StartRealPlayByUrl(int a, std::string b, std::string c, std::string d, int e, int f, int g, int h, std::string i,
                           bool j, bool k, bool l, int m, int n) override
    {
        return v.StartRealPlayByUrl(a, b, c, d, e, f, g, h, i, j, k, l, m, n);
    }
    int StartRealPlayByServiceUrl(int a, std::string b, unsigned c, std::string d, std::string e, std::string f, int g,
                                  int h, int i, int j, std::string k, bool l, bool m, bool n, int o, int p) override
    {
        return v.StartRealPlayByServiceUrl(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p);
    }
    int StartPlayBackByUrl(int a, std::string b, int c, int d, double e, std::string f, bool g, bool h, int i) override
    {
        return v.StartPlayBackByUrl(a, b, c, d, e, f, g, h, i);
    }
    int StartPlayBackByRecordID(int a, std::string b, int c, std::string d, int e, int f, double g, std::string h,
                                bool i, bool j, int k) override
    {
        return v.StartPlayBackByRecordID(a, b, c, d, e, f, g, h, i, j, k);
    }
    int StartPlayFile(int a, std::string b, std::string c, bool d, bool e, int f) override
    {
        return v.StartPlayFile(a, b, c, d, e, f);
    }
    int StartLanRealPlay(int a, std::string b, std::string c, bool d, bool e, bool f, int g) override
    {
        return v.StartLanRealPlay(a, b, c, d, e, f, g);
    }
    bool StopPlayBySessionID(int s) override { return v.StopPlayBySessionID(s); }
    bool StopPlayByWinID(int w) override { return v.StopPlayByWinID(w); }
    // Arguments are passed on purely by position. Most neighbours are plain ints, so a swapped
    // pair would still compile; keep the order identical in the port's declaration, this signature
    // and the forwarded call. The same goes for StartCaptureScreen, which has one int more before
    // its first inner string.
    bool StartCaptureCamera(std::string a, int b, int c, int d, int e, int f, int g, std::string h, int i, int j, int k,
                            int l, std::string m, int n, std::string o, int p, int q, int r, int s, int t, int u,
                            std::string w, int x, int y, int z, int ct, std::string osd, int flag, int id) override
    {
        return v.StartCaptureCamera(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, w, x, y, z, ct, osd,
                                    flag, id);
    }
    bool StartCaptureScreen(std::string a, int b, int c, int d, int e, int f, int g, int h, std::string i, int j, int k,
                            int l, int m, std::string n, int o, std::string p, int q, int r, int s, int t, int u,
                            int w, std::string x, int y, int z, int zz, int ct, std::string osd, int flag,
                            int id) override
    {
        return v.StartCaptureScreen(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, w, x, y, z, zz, ct,
                                    osd, flag, id);
    }
    bool StopCapture(int id) override { return v.StopCapture(id); }
    // A static call, so the answer does not depend on the panel this port wraps: the ports of two
    // dialogs in one process ask the same question.
    bool IsCaptureStarted() override { return CViewPanel::IsCaptureStarted(); }
    bool SetCaptureProperty(int a, int b, int c) override { return v.SetCaptureProperty(a, b, c); }
    bool SetMyCaptureName(std::string n) override { return v.SetMyCaptureName(n); }
    bool StartSearchLanCaptureDevice() override { return v.StartSearchLanCaptureDevice(); }
    bool StopSearchLanCaptureDevice() override { return v.StopSearchLanCaptureDevice(); }
    bool SendCommonUDPMsg(std::string a, unsigned b, unsigned c, std::string d) override
    {
        return v.SendCommonUDPMsg(a, b, c, d);
    }

private:
    CViewPanel &v;
};

// The control id becomes the object name in decimal, so id 1004 can be looked up as "1004" with
// findChild. The parent widget owns the button, and no caller has to delete it.
QPushButton *Button(QWidget *parent, int id, const QString &label)
{
    auto *b = new QPushButton(label, parent);
    b->setObjectName(QString::number(id));
    return b;
}

// A numeric field gets a validator without limits of its own, so typing is held to the int range,
// negative numbers included. The validator does not check text set by code, and a field may be
// empty; Number turns what does not convert into 0.
QLineEdit *Edit(QWidget *parent, int id, bool numeric = false)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    if (numeric)
        e->setValidator(new QIntValidator(e));
    return e;
}

QCheckBox *Check(QWidget *parent, int id, const QString &label)
{
    auto *c = new QCheckBox(label, parent);
    c->setObjectName(QString::number(id));
    return c;
}

} // namespace

// Builds the modal About box as one row of icon, text and button. Its size is fixed at the end
// because the size hint comes from the layout, which has to be filled and installed first.
CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于 view_panel_demo"));
    setModal(true);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    // The program sets no icon of its own: the desktop's stands in.
    QIcon picture = QApplication::windowIcon();
    if (picture.isNull())
        picture = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(picture.pixmap(32, 32));
    auto *text = new QLabel(QStringLiteral("view_panel_demo，1.0 版"), this);
    text->setObjectName(QStringLiteral("aboutText"));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("1"));  // IDOK
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(12);
    row->addWidget(text, 1);
    row->addSpacing(12);
    row->addWidget(ok, 0, Qt::AlignTop);
    setLayout(row);
    setFixedSize(sizeHint());
}

// Only stores the settings and binds the hooks; no window or control exists yet. The log hook uses
// m_log, which BuildControls creates, so the actions must not run before Start has got that far.
// The hooks capture this, and CDemoActions keeps m_ini by reference, so m_actions must not be used
// beyond the dialog's life.
CViewPanelDemoDlg::CViewPanelDemoDlg(const QString &folder) : m_ini(folder.toStdString())
{
    demo::CDemoActions::Hooks hooks;
    // The arguments go to the program as a list with no shell between, so quotes or semicolons in
    // a notice stay plain text. The detached start does not wait for the notifier, so the GUI
    // thread goes on at once.
    hooks.notify = [](const std::vector<std::string> &args) {
        QStringList list;
        for (const std::string &a : args)
            list << QString::fromStdString(a);
        QProcess::startDetached(QStringLiteral("notify-send"), list);
    };
    hooks.log = [this](const std::string &line) { m_log->addItem(QString::fromStdString(line)); };
    // A minimised window is restored and raised first, since the question belongs to it and would
    // otherwise be missed. The box blocks the caller until it is answered, while other events are
    // still handled; anything but Yes counts as a no.
    hooks.askTalk = [this](const std::string &question) {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
        return QMessageBox::question(this, QStringLiteral("提示"), QString::fromStdString(question),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    hooks.warn = [this](const std::string &text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QString::fromStdString(text), QMessageBox::Ok, this);
        box.exec();
    };
    hooks.saveSettings = [this] { SaveSettings(); };
    hooks.sendFaceDetection = [this] { SendFaceDetection(); };
    // The pending bit is stored before the test, so the answer to the request finds an entry for
    // this call id. Example for a new id with kPlayPending: the flags go from 0 to 2, bit 4 is
    // missing, a session is requested and the result is true. The answer makes them 6, and the
    // next call with that id returns false, so the work goes ahead.
    hooks.waitForSession = [this](int callId, int bit) {
        SetSessionFlags(callId, bit);
        if (GetSessionFlags(callId) & demo::kSessionStarted)
            return false;
        StartCryptoSession(callId);
        return true;
    };
    m_actions.reset(new demo::CDemoActions(m_ini, hooks));
}

// The actions lose their panel before it is destroyed, so nothing can call through the port into a
// panel that is gone. Saving the settings and stopping play and capture are not done here;
// ShutDown does that when the window closes.
CViewPanelDemoDlg::~CViewPanelDemoDlg()
{
    m_actions->setPanel(nullptr);
    if (m_panel)
        m_panel->DestroyPanel();
    m_second.reset();
}

// Returns false, with nothing else built, when the window cannot be created. The order matters:
// the panel needs the dialog's window handle, LoadSettings needs the controls and an existing
// settings file, and SetLayout needs both the panel and the loaded layout number.
bool CViewPanelDemoDlg::Start()
{
    if (!CreateEx(HWND(0), QStringLiteral("view_panel_demo"), QRect(0, 0, 1029, 690), false))
        return false;
    setWindowTitle(QStringLiteral("view_panel_demo"));
    BuildControls();
    BuildSystemMenu();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centres the window, but puts it at the top when it is as high as the screen or higher, since
    // a negative y would hide the title bar. With 1920 by 1080 available, a window of 1029 by 690
    // goes to x 445 and y 195.
    move((screen.width() - width()) / 2, height() < screen.height() ? (screen.height() - height()) / 2 : 0);
    m_layout->setText(QStringLiteral("4"));
    // The defaults are written only when there is no settings file, so existing settings are kept,
    // and before LoadSettings, which fills the fields from that file. The function passed in
    // returns a number from 0 to n - 1; n is the divisor and must be above 0.
    if (!m_ini.exists()) {
        std::mt19937 rng(std::random_device{}());
        m_ini.WriteDefaultSettings([&rng](int n) { return int(rng() % unsigned(n)); });
    }
    LoadSettings();
    // The panel is made once per dialog, so another Start would keep the one it has. setPanel
    // comes last because the actions do nothing with the panel until they hold a port.
    if (!m_panel) {
        m_panel.reset(new CViewPanel);
        m_panel->InitOrx();
        m_panel->CreatePanel(GetSafeHwnd());
        m_panel->ShowPlayBar(true);
        m_port.reset(new ViewPanelPort(*m_panel));
        m_actions->setPanel(m_port.get());
    }
    tbasic_set_system_property(136, 1);
    m_bModuleOpen = false;
    m_bOffline = false;
    // First sequence number for the requests of SendImRequest, which adds one after each request
    // it sends.
    m_nRequestCounter = std::rand();
    m_panel->SetLayout(m_layout->text().toInt());
    show();
    LayPanel();
    // Any value but 0 starts capture and then play with the settings just loaded. Both calls pass
    // call id 0, so neither goes through a crypto session. Window 1 is made active before the play
    // call.
    if (m_ini.ReadInt("Exe", "AutoStart") != 0) {
        m_actions->StartCaptureFromSettings(Text(m_captureSession), m_screen->isChecked(), 0);
        m_panel->SetActiveWndID(1);
        m_actions->StartRealPlayFromList(m_protocol->currentIndex(), Text(m_ipPort), Text(m_captureSession),
                                         m_urls->toPlainText().toStdString(), 0);
    }
    return true;
}

// Fills a grid of two columns from top to bottom, with row as the next free line, and connects the
// buttons once every control exists. It runs once, from Start; LoadSettings and the handlers use
// the member pointers it sets without checking them.
void CViewPanelDemoDlg::BuildControls()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("controlColumn"));
    scroll->setGeometry(0, 0, kColumn, height());
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:rgb(240,240,240);border:none;}"));
    auto *column = new QWidget;
    column->setStyleSheet(QStringLiteral("background:rgb(240,240,240);"));
    auto *g = new QGridLayout(column);
    g->setContentsMargins(4, 4, 4, 4);
    g->setSpacing(3);
    int row = 0;
    // Both widgets must land on the same line, so row moves on only with the second one. The pair
    // helper works the same way.
    auto label = [&](const QString &text, QWidget *w) {
        g->addWidget(new QLabel(text, column), row, 0);
        g->addWidget(w, row++, 1);
    };
    auto pair = [&](QWidget *a, QWidget *b) {
        g->addWidget(a, row, 0);
        g->addWidget(b, row++, 1);
    };

    m_layout = Edit(column, 1001, true);
    QPushButton *setLayout = Button(column, 1002, QStringLiteral("SetLayout"));
    pair(m_layout, setLayout);
    m_protocol = new QComboBox(column);
    m_protocol->setObjectName(QStringLiteral("1021"));
    // The order of the entries is part of the contract: the index itself is handed to the actions,
    // 0 for UDP, 1 for TCP and 2 for RTC. The choice is not kept in the settings, so a new window
    // starts with RTC.
    m_protocol->addItems({QStringLiteral("UDP"), QStringLiteral("TCP"), QStringLiteral("RTC")});
    m_protocol->setCurrentIndex(2);
    QPushButton *newDialog = Button(column, 1013, QStringLiteral("New"));
    pair(m_protocol, newDialog);
    m_ipPort = Edit(column, 1005);
    label(QStringLiteral("IP:Port"), m_ipPort);
    m_decrypt = Check(column, 1049, QStringLiteral("DecryptCallID"));
    m_decryptId = Edit(column, 1048, true);
    pair(m_decrypt, m_decryptId);
    m_urls = new QPlainTextEdit(column);
    m_urls->setObjectName(QStringLiteral("1003"));
    // Without wrapping, one line on screen is one line of the list, so a long URL cannot be
    // mistaken for two.
    m_urls->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_urls->setMinimumHeight(70);
    g->addWidget(m_urls, row++, 0, 1, 2);
    QPushButton *realPlay = Button(column, 1004, QStringLiteral("&RealPlay"));
    QPushButton *playBack = Button(column, 1007, QStringLiteral("Play&Back"));
    pair(realPlay, playBack);
    QPushButton *stopAll = Button(column, 1008, QStringLiteral("&StopAll"));
    g->addWidget(stopAll, row++, 0, 1, 2);
    m_recordId = Edit(column, 1012, true);
    label(QStringLiteral("RecordID"), m_recordId);
    m_startTime = Edit(column, 1010, true);
    label(QStringLiteral("StartTime"), m_startTime);
    // The position in these arrays decides where a value goes: OnDebug writes m_debug[0] to [3],
    // the fields C, T, D and R, to the properties 130 to 133 in that order.
    const int debugIds[4] = {1055, 1015, 1017, 1019};
    const char *debugLabels[4] = {"C", "T", "D", "R"};
    for (int i = 0; i < 4; ++i) {
        m_debug[i] = Edit(column, debugIds[i], true);
        label(QLatin1String(debugLabels[i]), m_debug[i]);
    }
    QPushButton *debug = Button(column, 1020, QStringLiteral("Debug"));
    g->addWidget(debug, row++, 0, 1, 2);
    m_captureSession = Edit(column, 1022);
    label(QStringLiteral("CaptureSession:"), m_captureSession);
    QPushButton *captureSetting = Button(column, 1023, QStringLiteral("CaptureSetting"));
    m_screen = Check(column, 1024, QStringLiteral("CaptureScreen"));
    pair(captureSetting, m_screen);
    m_encrypt = Check(column, 1045, QStringLiteral("EncryptCallID"));
    m_encryptId = Edit(column, 1044, true);
    pair(m_encrypt, m_encryptId);
    QPushButton *startCapture = Button(column, 1025, QStringLiteral("StartCapture"));
    QPushButton *stopCapture = Button(column, 1026, QStringLiteral("StopCapture"));
    pair(startCapture, stopCapture);
    m_myName = Edit(column, 1029);
    label(QStringLiteral("MyName:"), m_myName);
    QPushButton *setName = Button(column, 1030, QStringLiteral("Set"));
    m_find = Button(column, 1032, QStringLiteral("Find"));
    pair(setName, m_find);
    m_lanBox = new QComboBox(column);
    m_lanBox->setObjectName(QStringLiteral("1031"));
    QPushButton *lanMenu = Button(column, 1058, QStringLiteral(">"));
    pair(m_lanBox, lanMenu);
    m_tfPath = Edit(column, 1038);
    label(QStringLiteral("TFPath"), m_tfPath);
    m_userId = Edit(column, 1036);
    label(QStringLiteral("UserID"), m_userId);
    m_password = Edit(column, 1047);
    m_password->setEchoMode(QLineEdit::Password);
    label(QStringLiteral("Passwd"), m_password);
    // row is passed by reference, so the crypto rows follow on here and the log list lands below
    // them. The row after the log takes the stretch, which keeps spare height at the bottom
    // instead of spreading the controls apart.
    BuildCryptoControls(g, row, column);
    m_log = new QListWidget(column);
    m_log->setObjectName(QStringLiteral("logList"));
    m_log->setMinimumHeight(60);
    g->addWidget(m_log, row++, 0, 1, 2);
    g->setRowStretch(row, 1);
    // The column is 200 pixels wide as in the template: its controls share that width whatever
    // their labels ask for.
    column->setStyleSheet(column->styleSheet() + QStringLiteral("font-size:11px;"));
    // Runs after the last control is added, those of BuildCryptoControls included, because a
    // widget added later would keep its own width policy. Only direct children are touched, so the
    // inner parts of combo boxes and lists keep theirs.
    for (QWidget *w : column->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        QSizePolicy policy = w->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        w->setSizePolicy(policy);
    }
    // The width of the vertical scroll bar is taken off, so that the bar does not cover the
    // controls: a bar of 14 pixels leaves 186 of the 200.
    column->setFixedWidth(kColumn - scroll->verticalScrollBar()->sizeHint().width());
    // The column was made without a parent; from here the scroll area owns and deletes it. Qt
    // wants the layout in place before this call, which is why it comes after the grid is filled.
    scroll->setWidget(column);
    scroll->show();

    connect(setLayout, &QPushButton::clicked, this, [this] {
        if (m_panel)
            m_panel->SetLayout(m_layout->text().toInt());
    });
    connect(newDialog, &QPushButton::clicked, this, [this] { OpenSecondDialog(); });
    // An unticked DecryptCallID sends 0, which means play without a crypto session. The same
    // arguments are built again in OnPanelOrxNotify when a waiting session starts, so a change
    // here belongs there too.
    connect(realPlay, &QPushButton::clicked, this, [this] {
        m_actions->StartRealPlayFromList(m_protocol->currentIndex(), Text(m_ipPort), Text(m_captureSession),
                                         m_urls->toPlainText().toStdString(),
                                         m_decrypt->isChecked() ? Number(m_decryptId) : 0);
    });
    connect(playBack, &QPushButton::clicked, this, [this] {
        m_actions->StartPlayBackFromList(m_protocol->currentIndex(), Text(m_ipPort), m_urls->toPlainText().toStdString(),
                                         Number(m_recordId), Number(m_startTime));
    });
    connect(stopAll, &QPushButton::clicked, this, [this] { m_actions->StopAll(); });
    connect(debug, &QPushButton::clicked, this, [this] { OnDebug(); });
    // The settings file opens in the desktop's editor for ini files.
    connect(captureSetting, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_ini.path())));
    });
    connect(startCapture, &QPushButton::clicked, this, [this] {
        m_actions->StartCaptureFromSettings(Text(m_captureSession), m_screen->isChecked(),
                                            m_encrypt->isChecked() ? Number(m_encryptId) : 0);
    });
    connect(stopCapture, &QPushButton::clicked, this, [this] { m_actions->StopCapture(); });
    connect(setName, &QPushButton::clicked, this, [this] { m_actions->SetMyName(Text(m_myName)); });
    // The button's text follows the state that ToggleSearch returns, not the text it had before.
    // The box is emptied when a search begins, so that it fills with the devices answering this
    // search.
    connect(m_find, &QPushButton::clicked, this, [this] {
        if (m_actions->ToggleSearch()) {
            m_lanBox->clear();
            m_find->setText(QStringLiteral("Stop"));
        } else {
            m_find->setText(QStringLiteral("Find"));
        }
    });
    connect(lanMenu, &QPushButton::clicked, this, [this] {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("LanMenu"));
        QAction *view = menu.addAction(QStringLiteral("LanView"));
        QAction *stopView = menu.addAction(QStringLiteral("StopView"));
        QAction *talk = menu.addAction(QStringLiteral("LanTalk"));
        QAction *stopTalk = menu.addAction(QStringLiteral("StopTalk"));
        // Null when the menu is dismissed, which matches none of the branches. The LAN entry is
        // read after the choice and not when the menu opens, because device messages can rebuild
        // the box while the menu is up.
        QAction *chosen = menu.exec(QCursor::pos());
        if (chosen == view)
            m_actions->LanView(SelectedLanEntry(), Text(m_myName));
        else if (chosen == stopView)
            m_actions->StopLanView(true);
        else if (chosen == talk)
            m_actions->LanTalk(SelectedLanEntry(), Text(m_myName));
        else if (chosen == stopTalk)
            m_actions->StopLanTalk(true);
    });
}

// Stands in for a native system menu. Each entry carries its command number as data, and a choice
// is sent to this window as kSysCommand, so the About box is opened in one place, WindowProc.
// Alt+Space opens the menu at the window's top left corner.
void CViewPanelDemoDlg::BuildSystemMenu()
{
    m_systemMenu = new QMenu(this);
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    m_systemMenu->addSeparator();
    m_systemMenu->addAction(QStringLiteral("关于 view_panel_demo(&A)..."))->setData(int(kAboutCommand));
    connect(m_systemMenu, &QMenu::triggered, this, [this](QAction *item) {
        wndmsg::SendMessage(GetSafeHwnd(), kSysCommand, WPARAM(item->data().toInt()), 0);
    });
    auto *key = new QShortcut(QKeySequence(Qt::ALT + Qt::Key_Space), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this] { m_systemMenu->popup(mapToGlobal(QPoint(0, 0))); });
}

std::string CViewPanelDemoDlg::Text(QLineEdit *edit) const { return edit->text().toStdString(); }

// Blanks around the number are dropped; text that is empty, not a number or beyond the int range
// gives 0. A ticked call id box with an empty field therefore acts like an unticked one.
int CViewPanelDemoDlg::Number(QLineEdit *edit) const { return edit->text().trimmed().toInt(); }

// Empty when nothing is selected, so callers have to be ready for an empty entry.
std::string CViewPanelDemoDlg::SelectedLanEntry() const
{
    return m_lanBox->currentIndex() < 0 ? std::string() : m_lanBox->currentText().toStdString();
}

// Overwrites the fields with the file's values, so it must come after BuildControls, and unsaved
// edits in these fields are lost. The session id is read as an int and shown as its decimal text.
void CViewPanelDemoDlg::LoadSettings()
{
    m_layout->setText(QString::number(m_ini.ReadInt("Player", "Layout")));
    m_ipPort->setText(QString::fromStdString(m_ini.ReadString("Player", "ip_port")));
    m_captureSession->setText(QString::number(m_ini.ReadInt("Capturer", "SessionID")));
    QString urls;
    // Each URL ends its own line, so the box finishes with an empty line where the next one can be
    // typed.
    for (const std::string &url : m_ini.LoadUrls())
        urls += QString::fromStdString(url) + QStringLiteral("\r\n");
    m_urls->setPlainText(urls);
    m_tfPath->setText(QString::fromStdString(m_ini.ReadString("Encrypt", "FilePath")));
    m_userId->setText(QString::fromStdString(m_ini.ReadString("Encrypt", "DeviceID")));
    // The password field shows the stored one (dots); an empty setting stands for the default.
    m_password->setText(QString::fromStdString(m_ini.Password()));
}

// Layout and session id go through Number, so a session field of "12abc" is stored as 0. The
// password field is not written; the protocol, the record id, the start time and the own name are
// not stored either. Keys not named here are left to whoever edits the file, such as the server
// addresses.
void CViewPanelDemoDlg::SaveSettings()
{
    m_ini.Write("Player", "Layout", Number(m_layout));
    m_ini.Write("Player", "ip_port", Text(m_ipPort));
    m_ini.Write("Capturer", "SessionID", Number(m_captureSession));
    m_ini.Write("Encrypt", "FilePath", Text(m_tfPath));
    m_ini.Write("Encrypt", "DeviceID", Text(m_userId));
    m_ini.SaveUrls(m_urls->toPlainText().toStdString());
}

// Puts the column at the left and gives the panel the rest. It also runs from OnSize, which can
// come before the controls or the panel exist, so both are looked up and checked each time. The
// width is held at 0 or more: a dialog 150 wide gives 0 and not -50.
void CViewPanelDemoDlg::LayPanel()
{
    if (auto *column = findChild<QScrollArea *>(QStringLiteral("controlColumn")))
        column->setGeometry(0, 0, kColumn, height());
    if (!m_panel)
        return;
    if (CWndQ *panel = wndmsg::FromHandle(m_panel->GetPanelWnd()))
        panel->setGeometry(kColumn, 0, std::max(0, width() - kColumn), height());
}

void CViewPanelDemoDlg::OnSize(int, int) { LayPanel(); }

// The second window is made on first use and kept, so later presses only bring it forward. It gets
// the same folder, so both windows work on one settings file. If Start fails the object is
// dropped, and the next press tries again. Each dialog owns at most one further dialog.
void CViewPanelDemoDlg::OpenSecondDialog()
{
    if (!m_second) {
        m_second.reset(new CViewPanelDemoDlg(QString::fromStdString(m_ini.folder())));
        if (!m_second->Start()) {
            m_second.reset();
            return;
        }
    }
    m_second->show();
    m_second->raise();
}

// The session is that of the window active at the time of the call, looked up after the user has
// chosen. level is 1 to 4, as set in the quality menu. Without a panel the result is false and
// nothing is sent.
bool CViewPanelDemoDlg::SendStreamQuality(int level)
{
    if (!m_panel)
        return false;
    CSetTranscodingCtrlParamReq req;
    req.m_nServiceSessionID = m_panel->GetSessionIDByWinID(m_panel->GetActiveWndID());
    req.m_nCtrlId = 0;
    req.m_wParam = 2;
    req.m_lParam = level;
    return SendViaPanelTask(req);
}

// Reached through the sendFaceDetection hook. The request carries one black-list group, made of a
// group name and the file name of its database; other fields keep what their constructor gave
// them.
bool CViewPanelDemoDlg::SendFaceDetection()
{
    CEnableFaceDectectReq req;
    req.m_bEnable = true;
    req.m_nParam = 500;
    // Beside the program, where the settings file lives.
    req.m_strText = (m_ini.folder() + "/facedetection/snapshots/").c_str();
    CFaceGroupItem black;
    black.m_strFirst = "facegroup_0000002";
    black.m_strSecond = "frg_black_list.db";
    req.m_lstBlackList.push_back(black);
    return SendViaPanelTask(req);
}

// The session id comes from the settings file, the other four values from the fields. It is
// checked first, so with a bad one no property is changed and the log list says why. Only base 10
// counts: "0x10" is refused, " 16 " is accepted. An empty field writes 0.
void CViewPanelDemoDlg::OnDebug()
{
    const std::string text = m_ini.ReadString("Debug", "SessionID");
    bool ok = false;
    const int session = QString::fromStdString(text).trimmed().toInt(&ok, 10);
    if (!ok) {
        m_log->addItem(QStringLiteral("Debug SessionID is not a decimal number: %1").arg(QString::fromStdString(text)));
        return;
    }
    tbasic_set_system_property(129, session);
    const int ids[4] = {130, 131, 132, 133};
    for (int i = 0; i < 4; ++i)
        tbasic_set_system_property(ids[i], Number(m_debug[i]));
}

// Does its work once: the flag is set before anything else, so a close arriving during the work
// returns at once. The panel is stopped but not destroyed, as the destructor does that later.
void CViewPanelDemoDlg::ShutDown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    SaveSettings();
    if (m_panel) {
        m_panel->StopPlayByWinID(-1);
        m_panel->StopCapture(1);
        m_panel->StopCapture(2);
    }
}

// This window saves and stops first, then closes the second, whose own closeEvent does the same
// for itself and for a window it may have opened. As both write the same settings file, the window
// closed last has the last word on the shared keys.
void CViewPanelDemoDlg::closeEvent(QCloseEvent *event)
{
    ShutDown();
    if (m_second)
        m_second->close();
    CWndQ::closeEvent(event);
}

// Receives what the panel reports, as well as the dialog's own commands. Several messages carry a
// pointer in wParam or lParam; it is checked for null and used during the call only, never stored.
// Handled messages return 0, and the rest go to the base class.
LRESULT CViewPanelDemoDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PANEL_LAN_DEVICE_FOUND: {
        const auto *device = reinterpret_cast<const CQvfFindCaptureDeviceRsp *>(wParam);
        if (!device)
            return 0;
        // The box is copied to a list, merged there and filled again, so MergeLanEntry can work on
        // plain strings. The address is passed beside the text because it identifies the device:
        // when its state or name changes, its entry is replaced and not doubled.
        std::vector<std::string> entries;
        for (int i = 0; i < m_lanBox->count(); ++i)
            entries.push_back(m_lanBox->itemText(i).toStdString());
        int selection = m_lanBox->currentIndex();
        const std::string address = device->m_strIP.c_str();
        demo::MergeLanEntry(entries, selection,
                            demo::LanEntryText(device->m_nCaptureState, address, device->m_strName.c_str()), address);
        m_lanBox->clear();
        for (const std::string &e : entries)
            m_lanBox->addItem(QString::fromStdString(e));
        // Needed even when nothing was selected: a combo box selects its first item when it is
        // filled from empty, and setting -1 undoes that.
        m_lanBox->setCurrentIndex(selection);
        return 0;
    }
    case WM_PANEL_LAN_DEVICE_NOT_ALIVE:
        // A missing address becomes an empty string, because building a std::string from a null
        // pointer is undefined. The next two messages do the same.
        m_actions->OnDeviceNotAlive(wParam ? reinterpret_cast<const char *>(wParam) : "");
        return 0;
    case WM_PANEL_LAN_VIEWER_NOT_ALIVE:
        m_actions->OnViewerNotAlive(wParam ? reinterpret_cast<const char *>(wParam) : "");
        return 0;
    case WM_PANEL_LAN_STREAM_STOPPED:
        m_actions->OnStreamStopped(wParam ? reinterpret_cast<const char *>(wParam) : "");
        return 0;
    case WM_PANEL_LAN_COMMON_UDP_MSG: {
        const auto *m = reinterpret_cast<const CQvfCommonUDPMsg *>(wParam);
        if (m)
            m_actions->OnPeerMessage(m->m_strIP.c_str(), m->m_nMsgType, m->m_nSeqNo, m->m_strContent.c_str(),
                                     Text(m_myName));
        return 0;
    }
    case kStreamQualityMenu: {
        // A negative session id for the asking window ends the request before a menu is shown.
        if (!m_panel || m_panel->GetSessionIDByWinID(int(wParam)) < 0)
            return 0;
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("OptMenu"));
        const char *levels[] = {"超低", "流畅", "标清", "高清"};
        // The data is the level to send, one above the index: the third entry, "标清", sends 3.
        // Reordering the names would change what each of them asks for.
        for (int i = 0; i < 4; ++i)
            menu.addAction(QString::fromUtf8(levels[i]))->setData(i + 1);
        // Null when the menu is dismissed; then nothing is sent and the quality stays as it is.
        if (QAction *chosen = menu.exec(QCursor::pos()))
            SendStreamQuality(chosen->data().toInt());
        return 0;
    }
    case WM_PANEL_ORX_NOTIFY:
        OnPanelOrxNotify(int(wParam), reinterpret_cast<const void *>(lParam));
        return 0;
    case kSysCommand:
        // The low four bits are masked off before the comparison, as is usual for system commands:
        // 0x0123 would be compared as 0x0120. kAboutCommand must therefore have those bits clear,
        // or it would never match.
        if ((wParam & 0xFFF0) == kAboutCommand) {
            CAboutDlg about(this);
            about.exec();
            return 0;
        }
        return CWndQ::WindowProc(msg, wParam, lParam);
    // Answered here without any action, so these messages do not reach the base class.
    case WM_PANEL_ACTIVE_WND:
    case WM_PANEL_MAXIMIZE_WND:
    case 0x87CC:
        return 0;
    default:
        return CWndQ::WindowProc(msg, wParam, lParam);
    }
}

// ---- the crypto console ----

int CViewPanelDemoDlg::GetSessionFlags(int callId) const
{
    const auto it = m_sessionFlags.find(callId);
    return it == m_sessionFlags.end() ? 0 : it->second;
}

// Adds bits to those already stored and creates the entry at 0 if the id is new. It clears
// nothing, so a capture and a play can both wait for the same id: 1 and 2 give 3.
void CViewPanelDemoDlg::SetSessionFlags(int callId, int bits) { m_sessionFlags[callId] |= bits; }

// Appends the crypto rows to the caller's grid and leaves row at the next free line. The request
// buttons only send; their outcome is handled when the answer arrives in OnPanelOrxNotify, so no
// handler here may assume success.
void CViewPanelDemoDlg::BuildCryptoControls(QGridLayout *g, int &row, QWidget *column)
{
    auto pair = [&](QWidget *a, QWidget *b) {
        g->addWidget(a, row, 0);
        g->addWidget(b, row++, 1);
    };
    QPushButton *open = Button(column, 1037, QStringLiteral("Open"));
    pair(open, new QWidget(column));
    m_init = Button(column, 1035, QStringLiteral("Init"));
    QPushButton *modify = Button(column, 1041, QStringLiteral("Modify"));
    pair(m_init, modify);
    m_peerId = Edit(column, 1043);
    g->addWidget(new QLabel(QStringLiteral("PeerID"), column), row, 0);
    g->addWidget(m_peerId, row++, 1);
    QPushButton *reg = Button(column, 1039, QStringLiteral("Register"));
    QPushButton *alloc = Button(column, 1040, QStringLiteral("Alloc"));
    pair(reg, alloc);
    QPushButton *query = Button(column, 1050, QStringLiteral("Query"));
    QPushButton *reset = Button(column, 1046, QStringLiteral("Reset"));
    pair(query, reset);
    QPushButton *upgrade = Button(column, 1042, QStringLiteral("Upgrade"));
    QPushButton *lowPower = Button(column, 1052, QStringLiteral("LowPWR"));
    pair(upgrade, lowPower);
    QPushButton *destruct = Button(column, 1053, QStringLiteral("Destruct"));
    QPushButton *bind = Button(column, 1051, QStringLiteral("Bind"));
    pair(destruct, bind);
    QPushButton *unbind = Button(column, 1056, QStringLiteral("Unbind"));
    QPushButton *queryBind = Button(column, 1057, QStringLiteral("QueryBind"));
    pair(unbind, queryBind);
    m_imText = Edit(column, 1062);
    g->addWidget(new QLabel(QStringLiteral("IMText"), column), row, 0);
    g->addWidget(m_imText, row++, 1);
    m_imOut = Edit(column, 1063);
    g->addWidget(new QLabel(QStringLiteral("Encrypt"), column), row, 0);
    g->addWidget(m_imOut, row++, 1);
    QPushButton *encrypt = Button(column, 1059, QStringLiteral("Encrypt"));
    QPushButton *decrypt = Button(column, 1060, QStringLiteral("Decrypt"));
    pair(encrypt, decrypt);
    m_imFile = Check(column, 1061, QStringLiteral("File"));
    pair(m_imFile, new QWidget(column));

    connect(open, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setDefaultSuffix(QStringLiteral("bin"));
        dialog.setNameFilters({QStringLiteral("加密文件(*.bin)"), QStringLiteral("所有文件(*.*)")});
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        m_tfPath->setText(dialog.selectedFiles().first());
        // Written at once, because OpenOrCloseModule takes the path from the settings file and not
        // from this field. A path typed by hand counts for it only after SaveSettings has run.
        m_ini.Write("Encrypt", "FilePath", Text(m_tfPath));
    });
    connect(m_init, &QPushButton::clicked, this, [this] { OpenOrCloseModule(); });
    // The old password is the stored one and the new one is what the field holds now, so the field
    // has to be edited before the button is pressed. The settings file is not changed here.
    connect(modify, &QPushButton::clicked, this, [this] {
        CCmChangePwdReq req;
        req.m_nSessionId = 0;
        req.m_strOldPwd = m_ini.Password().c_str();
        req.m_strNewPwd = Text(m_password).c_str();
        SendViaPanelTask(req);
    });
    // Registers the id in the PeerID field, not the one in UserID. The server's address and port
    // are read from the settings at each press, so an edit of the file counts without a restart.
    connect(reg, &QPushButton::clicked, this, [this] {
        QVF_GW::CCmAddUserReq req;
        req.nSession = 0;
        req.strUserId = Text(m_peerId).c_str();
        req.strHost = m_ini.ReadString("Encrypt", "KdcServerIP").c_str();
        req.nPort = m_ini.ReadInt("Encrypt", "KdcServerPort");
        SendViaPanelTask(req);
    });
    connect(alloc, &QPushButton::clicked, this, [this] { SendCallIdRequest(true); });
    connect(query, &QPushButton::clicked, this, [this] { SendCallIdRequest(false); });
    // Pairs each button with the number its request carries. The answer brings the number back,
    // and OnPanelOrxNotify treats 8, QueryBind, differently, so the two places must agree.
    const std::pair<QPushButton *, int> commands[] = {{reset, 1},   {upgrade, 2}, {lowPower, 3}, {destruct, 5},
                                                      {bind, 6},    {unbind, 7},  {queryBind, 8}};
    for (const auto &c : commands) {
        // The lambda keeps a copy of the number. It runs long after this function has returned,
        // when a reference into the local table would no longer be valid.
        const int command = c.second;
        connect(c.first, &QPushButton::clicked, this, [this, command] {
            CCmMsgCtrlReq req;
            req.m_nCtrlId = command;
            SendViaPanelTask(req);
        });
    }
    connect(encrypt, &QPushButton::clicked, this, [this] { SendImRequest(true); });
    connect(decrypt, &QPushButton::clicked, this, [this] { SendImRequest(false); });
}

// One button for both directions, chosen by m_bModuleOpen. Neither the flag nor the button's text
// changes here; the answers in OnPanelOrxNotify do that, so a request that fails leaves the state
// as it was. Nothing happens while the panel's window has no task.
void CViewPanelDemoDlg::OpenOrCloseModule()
{
    if (!m_panel || !m_panel->GetWinTaskByWindow(m_panel->GetPanelWnd()))
        return;
    if (m_bModuleOpen) {
        CCmMsgExitReq req;
        req.m_nDevType = m_ini.ReadInt("Encrypt", "DeviceType");
        req.m_strUserId = Text(m_userId).c_str();
        SendViaPanelTask(req);
        return;
    }
    // Kept as a member because the success message, shown when the answer arrives, names the mode.
    // NetworkMode 2 means offline and sets the request's parameter to 1; other values give 0.
    m_bOffline = m_ini.ReadInt("Encrypt", "NetworkMode") == 2;
    CCmMsgInitReq req;
    req.m_nDevType = m_ini.ReadInt("Encrypt", "DeviceType");
    req.m_strUserId = Text(m_userId).c_str();
    req.m_strText = Text(m_password).c_str();
    req.m_strDevPath = m_ini.ReadString("Encrypt", "FilePath").c_str();
    req.m_nDevFd = -1;
    req.m_strKdcServer = m_ini.ReadString("Encrypt", "KdcServerIP").c_str();
    req.m_nKdcPort = m_ini.ReadInt("Encrypt", "KdcServerPort");
    req.m_strDcmServer = m_ini.ReadString("Encrypt", "DcmServerIP").c_str();
    req.m_nDcmPort = m_ini.ReadInt("Encrypt", "DcmServerPort");
    req.m_nParam = m_bOffline ? 0x1 : 0;
    SendViaPanelTask(req);
}

// Alloc asks for a new call id and leaves the peer empty, while a query names the peer from the
// PeerID field. The alloc mark comes back in the answer and decides there whether the id goes to
// the encrypt or the decrypt field.
void CViewPanelDemoDlg::SendCallIdRequest(bool alloc)
{
    // The gateway reads the key-server host from m_strCmUserId and its port from m_nDevType.
    CCmGetCallIdReq req;
    req.m_nSessionId = int32_t(tbasic_get_tick_count());
    req.m_strSelfId = Text(m_userId).c_str();
    // The temporary string lives until the end of this statement, so its c_str() is valid during
    // the assignment. Moving the pointer into a variable first would leave it dangling.
    req.m_strPeerId = alloc ? "" : Text(m_peerId).c_str();
    req.m_strCmUserId = m_ini.ReadString("Encrypt", "KdcServerIP").c_str();
    req.m_nDevType = m_ini.ReadInt("Encrypt", "KdcServerPort");
    req.m_nAlloc = alloc ? 1 : 0;
    SendViaPanelTask(req);
}

// The two text fields swap roles with the direction: encrypting reads IMText and aims at Encrypt,
// decrypting goes the other way. With File ticked the data type is 2 and the opposite field gives
// the destination path; for text the type is 1 and that path is empty. Both directions take the
// call id from the EncryptCallID field, ticked or not.
void CViewPanelDemoDlg::SendImRequest(bool encrypt)
{
    CCmMsgProcessIMReq req;
    req.m_nCmProcCmd = encrypt ? 1 : 2;
    req.m_nCmSessionId = Number(m_encryptId);
    req.m_nSeqNo = m_nRequestCounter;
    const bool file = m_imFile->isChecked();
    req.m_nDataType = file ? 2 : 1;
    req.m_strData = Text(encrypt ? m_imText : m_imOut).c_str();
    req.m_strDestPath = file ? Text(encrypt ? m_imOut : m_imText).c_str() : "";
    SendViaPanelTask(req);
    ++m_nRequestCounter;
}

// Sends the request and returns without waiting. The waitForSession hook has already marked the
// call id, so the answer can be matched to it. The peer's address is taken from the LAN entry
// selected at this moment.
void CViewPanelDemoDlg::StartCryptoSession(int callId)
{
    CCmMsgStartSessionReq req;
    req.m_nSessionId = callId;
    req.m_strUserId = Text(m_userId).c_str();
    req.m_strPeerId = Text(m_peerId).c_str();
    req.m_nParam1 = 0;
    req.m_nNetworkMode = m_ini.ReadInt("Encrypt", "NetworkMode");
    req.m_nCallType = uint32_t(m_ini.ReadInt("Encrypt", "CallType"));
    req.m_strPeerAddr = demo::LanEntryAddress(m_lanBox->currentText().toStdString()).c_str();
    req.m_nParam2 = m_ini.ReadInt("Encrypt", "IsCaller");
    SendViaPanelTask(req);
}

// Blocks until the box is closed, but events are handled meanwhile, so further panel messages can
// arrive in between. Callers should therefore finish their changes of state before calling it.
void CViewPanelDemoDlg::Tell(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("view_panel_demo"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("demoMessage"));
    box.exec();
}

// type alone decides which class the record is cast to, so each case must name the class that
// belongs to its kMsgType. The record is read only during this call, and no case touches it after
// Tell has run. A null record or an unknown type is ignored.
void CViewPanelDemoDlg::OnPanelOrxNotify(int type, const void *record)
{
    if (!record)
        return;
    const auto text = [](const COrxString &s) { return QString::fromUtf8(s.c_str()); };
    switch (type) {
    case CCmMsgInitRsp::kMsgType: {
        const auto &r = *static_cast<const CCmMsgInitRsp *>(record);
        tbaisc_printf(48, "InitCmRsp:%d-%s", r.m_nResultCode, r.m_strResultDescribe.c_str());
        // Only a negative code is a failure. From 0 upwards the module counts as open and the
        // button offers "exit"; the code then merely picks the text: 0 and 119 report success,
        // others such as 5 report that it was open already.
        if (r.m_nResultCode < 0) {
            Tell(QStringLiteral(" Init CM failed, result code[%1], %2 ").arg(r.m_nResultCode).arg(text(r.m_strResultDescribe)));
            return;
        }
        m_init->setText(QStringLiteral("exit"));
        m_bModuleOpen = true;
        if (r.m_nResultCode == 0 || r.m_nResultCode == 119)
            Tell(m_bOffline ? QStringLiteral(" Open CM success<Offline Mode>") : QStringLiteral(" Open CM success! "));
        else
            Tell(QStringLiteral(" CM already inited! "));
        return;
    }
    case CCmMsgExitRsp::kMsgType:
        m_init->setText(QStringLiteral("init"));
        m_bModuleOpen = false;
        Tell(QStringLiteral("Close CM success"));
        return;
    case CCmMsgCtrlRsp::kMsgType: {
        const auto &r = *static_cast<const CCmMsgCtrlRsp *>(record);
        if (r.m_nResultCode != 0)
            Tell(QStringLiteral("CmCtrl[%1] Msg failed").arg(r.m_nCtrlId));
        else if (r.m_nCtrlId == 8)
            Tell(QStringLiteral("Cm is bound to %1").arg(text(r.m_strParam)));
        else
            Tell(QStringLiteral("CmCtrl[%1] Msg success").arg(r.m_nCtrlId));
        return;
    }
    case CCmMsgStartSessionRsp::kMsgType: {
        const auto &r = *static_cast<const CCmMsgStartSessionRsp *>(record);
        tbaisc_printf(48, "StartSessionRsp:%d-%s", r.m_nResultCode, r.m_strResultDescribe.c_str());
        {
            // localtime_r fills a local buffer and not a shared static one. Its year counts from
            // 1900 and its month from 0, hence the two additions in the log line: month 0 is
            // printed as 01.
            const std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, "%04d-%02d-%02d %02d:%02d:%02d, %s, %s,%d: StartSessionRsp:%d-%s",
                    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, "INFO",
                    "view_panel_demoDlg", 898, r.m_nResultCode, r.m_strResultDescribe.c_str());
        }
        const int callId = int(r.m_nCallId);
        // Only a session this window asked for starts anything: a late or foreign answer
        // neither marks a call id started nor runs work.
        if (r.m_nResultCode != 0 || m_sessionFlags.find(callId) == m_sessionFlags.end())
            return;
        // Must come before the work below: the actions ask waitForSession again, which lets them
        // through only once this bit is set. Without it they would request another session and
        // wait again.
        SetSessionFlags(callId, demo::kSessionStarted);
        const int bits = GetSessionFlags(callId);
        // The flags say what was waiting, but the arguments are read from the fields now, so an
        // edit made since the click takes effect. With flags 6, for instance, only play starts;
        // with 7 capture starts first, then play.
        if (bits & demo::kCapturePending)
            m_actions->StartCaptureFromSettings(Text(m_captureSession), m_screen->isChecked(),
                                                m_encrypt->isChecked() ? Number(m_encryptId) : 0);
        if (bits & demo::kPlayPending)
            m_actions->StartRealPlayFromList(m_protocol->currentIndex(), Text(m_ipPort), Text(m_captureSession),
                                             m_urls->toPlainText().toStdString(),
                                             m_decrypt->isChecked() ? Number(m_decryptId) : 0);
        return;
    }
    case CCmGetCallIdRsp::kMsgType: {
        const auto &r = *static_cast<const CCmGetCallIdRsp *>(record);
        if (r.m_nResultCode != 0)
            return;
        // The box is ticked along with the id, so the next StartCapture or RealPlay uses it at
        // once. An allocated id serves capture, a queried one play. Nothing is started here.
        if (r.m_nAlloc) {
            m_encryptId->setText(QString::number(r.m_nCallId));
            m_encrypt->setChecked(true);
        } else {
            m_decryptId->setText(QString::number(r.m_nCallId));
            m_decrypt->setChecked(true);
        }
        Tell(QStringLiteral("%1 CallId[%2] success").arg(r.m_nAlloc ? QStringLiteral("Alloc") : QStringLiteral("Query"))
                 .arg(r.m_nCallId));
        return;
    }
    case QVF_GW::CCmAddUserRsp::kMsgType: {
        const auto &r = *static_cast<const QVF_GW::CCmAddUserRsp *>(record);
        Tell(QStringLiteral("Register User %1").arg(r.nResult == 0 ? QStringLiteral("success") : QStringLiteral("failed")));
        return;
    }
    // Only shown to the user: the module's open state and the session flags stay as they are.
    case QVF_GW::CCmErrorReportMsg::kMsgType: {
        const auto &r = *static_cast<const QVF_GW::CCmErrorReportMsg *>(record);
        Tell(QStringLiteral(" CM error, result code[%1], %2 ").arg(r.nResult).arg(text(r.strDescribe)));
        return;
    }
    case CCmChangePwdRsp::kMsgType: {
        const auto &r = *static_cast<const CCmChangePwdRsp *>(record);
        Tell(r.m_nResultCode == 0 ? QStringLiteral("Change Password success") : QStringLiteral("Change Password failed"));
        return;
    }
    // The result goes into the field opposite the source, the same pairing as in SendImRequest:
    // Encrypt after encrypting, IMText after decrypting. On failure both fields keep their text.
    // The direction is taken from the answer, as the user may have pressed another button since.
    case CCmMsgProcessIMRsp::kMsgType: {
        const auto &r = *static_cast<const CCmMsgProcessIMRsp *>(record);
        const QString what = QStringLiteral("%1 %2").arg(r.m_nCmProcCmd == 1 ? QStringLiteral("Encrypt") : QStringLiteral("Decrypt"),
                                                         r.m_nDataType == 1 ? QStringLiteral("Text") : QStringLiteral("File"));
        if (r.m_nResultCode != 0) {
            Tell(QStringLiteral("%1 failed, errorCode<%2>").arg(what).arg(r.m_nResultCode));
            return;
        }
        (r.m_nCmProcCmd == 1 ? m_imOut : m_imText)->setText(text(r.m_strData));
        Tell(QStringLiteral("%1 success").arg(what));
        return;
    }
    // Goes to the trace output without a box, so a change of stream quality does not interrupt the
    // user.
    case CRtcTranscodingCtrlRsp::kMsgType: {
        const auto &r = *static_cast<const CRtcTranscodingCtrlRsp *>(record);
        tbaisc_printf(48, "CRtcTranscodingCtrlRsp %s", r.m_strResultDescribe.c_str());
        return;
    }
    default:
        return;
    }
}
