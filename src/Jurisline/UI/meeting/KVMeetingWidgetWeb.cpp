// KVMeetingWidget's side pages: one KVWebView per menu entry of the server's meeting-window answer
// in the centre column (page k + 1 behind the grid), the right-hand "Trial operation" page beside
// the transcript, the left and right buttons that switch them, the default page, the recording
// indicator and the watermark kept over the grid, and the right-hand page's media requests played
// in the small media player.
//
// Every page is loaded with exactly "serviceCode", "meetingID" and "meetingDomainCode" of the
// current hearing (its own query dropped), only over http or https, after the view was told the
// page's origin (its script bridge talks to that origin only). The login's "JSESSIONID" goes to a
// page only where kvSessionCookieAllowed says so, HttpOnly, and never onto disk: the shared profile
// keeps no cookies between runs.
//
// The centre pages live in stackedWidget, the right-hand page is the window's child; both go with
// the window. GUI thread only.
#include "Jurisline/UI/meeting/KVMeetingWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMediaPlayer.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVUtilsWidget.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "ui_KVMeetingWidget.h"

#include <QMoveEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

constexpr int kFloatBarHeight = 40;
// The answer's sizes are taken only within these bounds; anything else keeps the form's own.
constexpr int kMaxAnswerSide = 10000;
constexpr int kRightIconSide = 24;
// The player's top-left corner lies this far left of and above the window's centre.
constexpr int kPlayerOffsetX = 305;
constexpr int kPlayerOffsetY = 220;

const char kSelectedLeftSheet[] = "QWidget{border-left:2px solid white;}";
const char kNormalLeftSheet[] = "QWidget{border-left:none;}";

bool sideWithinBounds(int side) { return side > 0 && side <= kMaxAnswerSide; }

// The centre pages get neither the clipboard nor plug-ins; the right-hand page both.
void applyPageSettings(KVWebView *view, bool rightHand)
{
    QWebEngineSettings *settings = view->settings();
    for (QWebEngineSettings::WebAttribute a :
         {QWebEngineSettings::AutoLoadImages, QWebEngineSettings::JavascriptEnabled,
          QWebEngineSettings::JavascriptCanOpenWindows, QWebEngineSettings::LinksIncludedInFocusChain,
          QWebEngineSettings::ShowScrollBars, QWebEngineSettings::LocalStorageEnabled})
        settings->setAttribute(a, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, rightHand);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, rightHand);
}

// address with its query replaced by the hearing's three items (each value percent-encoded, so a
// value cannot add items of its own).
QUrl withMeetingQuery(const QString &address)
{
    QUrl url(address.trimmed());
    const KVMeetingCenter *centre = KVMeetingCenter::instance();
    const QPair<const char *, QString> items[] = {{"serviceCode", centre->serviceCode()},
                                                  {"meetingID", centre->meetingID()},
                                                  {"meetingDomainCode", centre->meetingDomainCode()}};
    QString query;
    for (const auto &item : items) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += QLatin1String(item.first) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

} // namespace

void KVMeetingWidget::makeWebConnections()
{
    if (m_bWatchOnly)
        return;
    // The grid button and one button per menu entry, as the left tool bar configures them.
    const int menus = KVMeetingCenter::instance()->meetingWindowInfo().lstMenu.size();
    const QList<QToolButton *> buttons{ui->meetingBtn, ui->meetingBtn1, ui->meetingBtn2};
    for (int i = 0; i < buttons.size() && i <= menus; ++i)
        connect(buttons[i], &QToolButton::clicked, this, &KVMeetingWidget::buttonClickedLeft);
}

void KVMeetingWidget::loadSidePage(KVWebView *view, const QString &address)
{
    const QUrl url = withMeetingQuery(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Only the server's web application is shown: a local file or a script address stays empty.
        KV_LOG(KV_LOG_ERROR, "side page not loaded: scheme \"%s\" is not http or https",
               kvPageTextForLog(url.scheme()).left(32).toUtf8().constData());
        return;
    }
    QWebEngineProfile *profile = view->page()->profile();
    // The login must not outlive the program in the profile's cookie file.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    view->loadWithSessionCookie(url, "side page");
}

void KVMeetingWidget::initWebPages()
{
    const KVWebMeetingWindowInfoRsp &info = KVMeetingCenter::instance()->meetingWindowInfo();
    for (const KVMenuInfo &menu : info.lstMenu) {
        // No parent of its own: the stacked widget takes it.
        auto *view = new KVWebView(QString::number(menu.nType), nullptr);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        if (m_lstCentrePages.isEmpty())
            connect(view, &QWebEngineView::loadFinished, this, &KVMeetingWidget::onWebViewLoadFinished);
        applyPageSettings(view, false);
        ui->stackedWidget->addWidget(view);
        // Once per listing: a page that lists the code twice gets every sentence twice.
        for (int code : menu.lstMsgTypes)
            if (code == KVPageMsg::kSpeechTranscript)
                connect(this, &KVMeetingWidget::sigSpeechTranscriberToJs, view, &KVWebView::dataMsg_c2j);
        loadSidePage(view, menu.strUrl);
        m_lstCentrePages << view;
    }

    // Without a description of the panel the transcript stays as the form has it.
    if (info.bRightWinGiven && info.nRightWinShow == 0) {
        ui->tabWidget->hide();
    } else {
        if (sideWithinBounds(info.nRightWinWidth))
            ui->tabWidget->setFixedWidth(info.nRightWinWidth);
        const bool operation = info.bRightWinGiven && info.nRightWinSub != 0;
        if (operation) {
            m_pRightPage = new KVWebView(this);
            m_pRightPage->setContextMenuPolicy(Qt::NoContextMenu);
            applyPageSettings(m_pRightPage, true);
            ui->pageStackedWidget->insertWidget(1, m_pRightPage);
            KV_LOG(KV_LOG_FINE, "right url: %s", kvMaskedUrl(kvPageTextForLog(info.strRightWinUrl)).constData());
            connect(m_pRightPage, &KVWebView::quitMeeting, this, &KVMeetingWidget::onQuitMeeting);
            connect(m_pRightPage, &KVWebView::mediaPlay, this, &KVMeetingWidget::onMediaPlay);
            if (m_pMediaPlayer)
                connect(m_pMediaPlayer.data(), &KVMediaPlayer::sigMediaPlayState, m_pRightPage,
                        &KVWebView::onMediaPlayState);
            loadSidePage(m_pRightPage, info.strRightWinUrl);

            m_pixSpeechNormal.load(QStringLiteral(":/Image2/st_normal.png"));
            m_pixSpeechSelected.load(QStringLiteral(":/Image2/st_seiect.png"));
            m_pixOperationNormal.load(QStringLiteral(":/Image2/ts_normal.png"));
            m_pixOperationSelected.load(QStringLiteral(":/Image2/ts_select.png"));
            m_pixTabBarSpeech.load(QStringLiteral(":/Image2/right_widget_r.png"));
            m_pixTabBarOperation.load(QStringLiteral(":/Image2/right_widget_l.png"));
            if (sideWithinBounds(info.nRightWinWidth))
                ui->pageToolWidget->setFixedWidth(info.nRightWinWidth);
            ui->pageToolWidget->setAutoFillBackground(true);
            const QList<QPair<QToolButton *, QPixmap>> buttons{{ui->speechTranscriberBtn, m_pixSpeechNormal},
                                                               {ui->operationBtn, m_pixOperationNormal}};
            for (const auto &b : buttons) {
                b.first->setIcon(QIcon(b.second));
                b.first->setIconSize(QSize(kRightIconSide, kRightIconSide));
                b.first->setCheckable(true);
                b.first->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                connect(b.first, &QToolButton::clicked, this, &KVMeetingWidget::buttonClickedRight);
            }
        } else {
            ui->pageToolWidget->hide();
        }
        emit ui->speechTranscriberBtn->clicked(true);
        if (operation) {
            // The operation page in front, the tab bar's ground still the transcript's.
            ui->operationBtn->setIcon(QIcon(m_pixOperationSelected));
            ui->operationBtn->setChecked(true);
            ui->speechTranscriberBtn->setIcon(QIcon(m_pixSpeechNormal));
            ui->speechTranscriberBtn->setChecked(false);
            ui->pageStackedWidget->setCurrentIndex(1);
        } else {
            ui->pageStackedWidget->setCurrentIndex(0);
        }
    }

    // The window is shown once by its construction, right after: a normal show here as well would
    // race the window manager's answer to the maximised one.
    if (sideWithinBounds(info.nWidth) && sideWithinBounds(info.nHeight)) {
        setFixedSize(info.nWidth, info.nHeight);
        // Centred at the form's size before the page sized it: centred again, or a wide page
        // leaves the window's right edge, its close button with it, off the screen.
        moveToCenter(this);
    }
    ui->stackedWidget->setCurrentIndex(0);
}

void KVMeetingWidget::buttonClickedRight(bool checked)
{
    Q_UNUSED(checked);
    const bool speech = sender() == ui->speechTranscriberBtn;
    QWidget *bar = ui->pageToolWidget;
    const QPixmap &ground = speech ? m_pixTabBarSpeech : m_pixTabBarOperation;
    QPalette palette = bar->palette();
    palette.setBrush(QPalette::All, QPalette::Window,
                     QBrush(ground.scaled(bar->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    bar->setPalette(palette);
    ui->speechTranscriberBtn->setIcon(QIcon(speech ? m_pixSpeechSelected : m_pixSpeechNormal));
    ui->speechTranscriberBtn->setChecked(speech);
    ui->operationBtn->setIcon(QIcon(speech ? m_pixOperationNormal : m_pixOperationSelected));
    ui->operationBtn->setChecked(!speech);
    const int pages = ui->pageStackedWidget->count();
    if (speech && pages > 0)
        ui->pageStackedWidget->setCurrentIndex(0);
    else if (!speech && pages > 1)
        ui->pageStackedWidget->setCurrentIndex(1);
}

void KVMeetingWidget::buttonClickedLeft()
{
    const QObject *clicked = sender();
    int index = 0;
    const int configured = qMin(m_lstLeftButtons.size(), m_lstLeftPixNormal.size());
    for (int i = 0; i < configured; ++i) {
        QToolButton *button = m_lstLeftButtons[i];
        const bool selected = button == clicked;
        button->setIcon(QIcon(selected ? m_lstLeftPixSelected.value(i) : m_lstLeftPixNormal[i]));
        button->setChecked(selected);
        button->setStyleSheet(QLatin1String(selected ? kSelectedLeftSheet : kNormalLeftSheet));
        if (selected)
            index = i;
    }
    if (index >= ui->stackedWidget->count())
        return;
    ui->stackedWidget->setCurrentIndex(index);
    KVMeetingLayoutWidget *grid = ui->meetingLayout;
    if (index > 0) {
        // A page covers the grid: the participants stay in sight in the floating window.
        m_pFloatControl->setGeometry(0, 0, 0, 0);
        m_pFloatControl->hide();
        m_pRecordIndicator->hide();
        m_pWatermark->hide();
        grid->setFloatLayout(true);
        // The left bar loses its look under a page that loads; it is redrawn now and twice later.
        QWidget *tool = ui->widgetLeftTool;
        tool->updateGeometry();
        tool->repaint();
        QTimer::singleShot(kvIntervalMs(KVInterval::MeetingLeftToolRefresh), tool, [tool] { tool->updateGeometry(); });
        QTimer::singleShot(kvIntervalMs(KVInterval::MeetingLeftToolRepaint), tool, [tool] { tool->update(); });
    } else {
        m_pRecordIndicator->show();
        m_pRecordIndicator->clearSuppressed();
        m_pWatermark->show();
        onUtilsWidget();
        const QRect g(grid->mapToGlobal(QPoint(0, 0)), grid->size());
        m_pFloatControl->setGeometry(g.x(), g.y(), g.width(), kFloatBarHeight);
        if (!KVVideoSourceInfo::instance()->isHideDisplayMeetingControl())
            m_pFloatControl->show();
        // Only after a page was shown: a first click on the grid leaves its layout as it is.
        if (m_bLeftPageSwitched)
            grid->restoreLayout(true);
        placeBottomTool();
        ui->widgetBottomTool->raise();
    }
    m_bLeftPageSwitched = true;
}

void KVMeetingWidget::showDefaultPage()
{
    killTimer(m_nDefaultPageTimerId);
    m_nDefaultPageTimerId = -2;
    const QList<KVMenuInfo> &menus = KVMeetingCenter::instance()->meetingWindowInfo().lstMenu;
    int index = 0;
    for (int i = 0; i < menus.size(); ++i) {
        if (menus[i].bDefaultShow) {
            index = i + 1;
            break;
        }
    }
    // An entry past the last button has no button: the window stays on the grid.
    if (index >= m_lstLeftButtons.size())
        index = 0;
    if (index < m_lstLeftButtons.size())
        emit m_lstLeftButtons[index]->clicked(false);
}

void KVMeetingWidget::onWebViewLoadFinished(bool bResult)
{
    if (bResult && !m_bWatchOnly && m_nDefaultPageTimerId == -1)
        m_nDefaultPageTimerId = startTimer(kvIntervalMs(KVInterval::MeetingDefaultPageAfterLoad), Qt::CoarseTimer);
}

void KVMeetingWidget::onUtilsWidget()
{
    if (!isVisible())
        return;
    const KVMeetingLayoutWidget *grid = ui->meetingLayout;
    const bool gridShown = grid->isVisible();
    const QPoint corner = grid->mapToGlobal(QPoint(0, 0));
    for (KVUtilsWidget *indicator : {m_pRecordIndicator, m_pWatermark}) {
        if (!indicator)
            continue;
        if (gridShown) {
            indicator->updateStatusText(corner.x(), corner.y(), grid->width(), grid->height());
            indicator->clearSuppressed();
        } else {
            indicator->setSuppressed();
        }
    }
}

void KVMeetingWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    onUtilsWidget();
}

void KVMeetingWidget::onMediaPlay(int isControl, QString strUrl, QString strContent, int nState)
{
    if (!m_pMediaPlayer)
        return;
    if (m_pMediaPlayer->isHidden())
        m_pMediaPlayer->move(mapToGlobal(QPoint(width() / 2 - kPlayerOffsetX, height() / 2 - kPlayerOffsetY)));
    m_pMediaPlayer->playMedia(isControl != 0, strUrl, strContent, nState);
}
