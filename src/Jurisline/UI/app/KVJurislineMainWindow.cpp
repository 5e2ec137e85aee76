#include "Jurisline/UI/app/KVJurislineMainWindow.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVParseInterface.h"
#include "Jurisline/Model/KVPendingAnswers.h"
#include "Jurisline/Model/KVProgramUpdater.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/app/KVDownloaderWidget.h"
#include "Jurisline/UI/app/KVLoginDialog.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/widgets/KVShadowWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/app/KVWindowNotice.h"
#include "Jurisline/UI/app/KVRegisterScreens.h"
#include "Jurisline/UI/widgets/UIOpacityWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

// The window's form: the widgets by the object names the styles and the tests use.
namespace Ui {
class KVJurislineMainWindow {
public:
    KVShadowWidget *centralWidget;
    QVBoxLayout *verticalLayout_3;
    QWidget *widgetMain;
    QVBoxLayout *verticalLayout_2;
    QWidget *widgetTitle;
    QHBoxLayout *horizontalLayout_3;
    QLabel *logoLabel;
    QLabel *titleLabel;
    QWidget *widgetMenu;
    QHBoxLayout *horizontalLayout;
    QPushButton *btnAutoCheck;
    QPushButton *btnMenuSet;
    QPushButton *btnMenuMin;
    QPushButton *btnMenuMax;
    QPushButton *btnMenuClose;
    QWidget *webWidget;
    QVBoxLayout *verticalLayout;
    QStackedWidget *stackedWidget;

    void setupUi(QMainWindow *window)
    {
        window->setObjectName(QStringLiteral("KVJurislineMainWindow"));
        window->resize(1080, 648);
        centralWidget = new KVShadowWidget(window);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        centralWidget->setStyleSheet(QStringLiteral(
            "#widgetMain{border-radius: 5px;}\n"
            "#centralWidget{background: transparent; border-top-right-radius: 5px;}\n"
            "#widgetTitle{border-top-left-radius: 5px; border-top-right-radius: 5px;"
            " background-color: rgb(30,45,58);}"));
        verticalLayout_3 = new QVBoxLayout(centralWidget);
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        verticalLayout_3->setSpacing(0);
        verticalLayout_3->setContentsMargins(0, 0, 0, 0);
        widgetMain = new QWidget(centralWidget);
        widgetMain->setObjectName(QStringLiteral("widgetMain"));
        verticalLayout_2 = new QVBoxLayout(widgetMain);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setSpacing(0);
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);

        widgetTitle = new QWidget(widgetMain);
        widgetTitle->setObjectName(QStringLiteral("widgetTitle"));
        widgetTitle->setAttribute(Qt::WA_StyledBackground);
        widgetTitle->setFixedHeight(40);
        horizontalLayout_3 = new QHBoxLayout(widgetTitle);
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        horizontalLayout_3->setSpacing(0);
        horizontalLayout_3->setContentsMargins(25, 0, 16, 0);
        logoLabel = new QLabel(widgetTitle);
        logoLabel->setObjectName(QStringLiteral("logoLabel"));
        logoLabel->setFixedSize(30, 30);
        logoLabel->setPixmap(QPixmap(QStringLiteral(":/Image/caidan_huiyi.png")));
        horizontalLayout_3->addWidget(logoLabel);
        titleLabel = new QLabel(widgetTitle);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        horizontalLayout_3->addWidget(titleLabel);
        widgetMenu = new QWidget(widgetTitle);
        widgetMenu->setObjectName(QStringLiteral("widgetMenu"));
        widgetMenu->setMaximumWidth(150);
        horizontalLayout = new QHBoxLayout(widgetMenu);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(12);
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        btnAutoCheck = button(widgetMenu, "btnAutoCheck", "Image2/auto_check");
        btnMenuSet = button(widgetMenu, "btnMenuSet", "Image2/set_2");
        btnMenuMin = button(widgetMenu, "btnMenuMin", "Image2/min_2");
        btnMenuMax = button(widgetMenu, "btnMenuMax", "Image2/max_2");
        btnMenuClose = button(widgetMenu, "btnMenuClose", "Image2/close_2");
        horizontalLayout_3->addWidget(widgetMenu);
        verticalLayout_2->addWidget(widgetTitle);

        webWidget = new QWidget(widgetMain);
        webWidget->setObjectName(QStringLiteral("webWidget"));
        webWidget->setAttribute(Qt::WA_StyledBackground);
        verticalLayout = new QVBoxLayout(webWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(1, 0, 1, 1);
        stackedWidget = new QStackedWidget(webWidget);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        verticalLayout->addWidget(stackedWidget);
        verticalLayout_2->addWidget(webWidget);
        verticalLayout_3->addWidget(widgetMain);
        window->setCentralWidget(centralWidget);
        retranslateUi(window);
    }

    void retranslateUi(QMainWindow *)
    {
        btnAutoCheck->setToolTip(QCoreApplication::translate("KVJurislineMainWindow", "auto check"));
        btnMenuSet->setToolTip(QCoreApplication::translate("KVJurislineMainWindow", "setting"));
        btnMenuMin->setToolTip(QCoreApplication::translate("KVJurislineMainWindow", "minimize"));
        btnMenuMax->setToolTip(QCoreApplication::translate("KVJurislineMainWindow", "max"));
        btnMenuClose->setToolTip(QCoreApplication::translate("KVJurislineMainWindow", "close"));
    }

private:
    QPushButton *button(QWidget *parent, const char *name, const char *image)
    {
        auto *b = new QPushButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(16, 16);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton{font-family: \"Microsoft YaHei UI\"; font-size: 14px;"
                                        " color: rgb(51,51,51); border: none; border-image: url(:/%1.png);}"
                                        "QPushButton:hover{color: rgb(67,134,250); border-image: url(:/%1_hover.png);}")
                             .arg(QLatin1String(image)));
        horizontalLayout->addWidget(b);
        return b;
    }
};
} // namespace Ui

namespace {

QString maxButtonStyle(const char *image)
{
    return QStringLiteral("QPushButton{border-image: url(:/%1.png) no-repeat left; border: none;}"
                          "QPushButton:hover{border-image: url(:/%1_hover.png) no-repeat left;}")
        .arg(QLatin1String(image));
}

QString rgbStyle(const char *property, const QColor &c)
{
    return QStringLiteral("%1: rgb(%2,%3,%4);").arg(QLatin1String(property)).arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

KVJurislineMainWindow::KVJurislineMainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::KVJurislineMainWindow)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setProperty("canMove", true);
    // The start page first: the web engine starts its helper processes while the rest is built.
    initWebView();

    // Subscribes to the dispatch centre: the page talks only once the event loop runs.
    m_pDownloader = new KVDownloader();
    m_pDownloader->setVisible(false);

    m_strDownloadDir = QCoreApplication::applicationDirPath() + QStringLiteral("/download/");
    if (!QDir(m_strDownloadDir).exists())
        QDir().mkpath(m_strDownloadDir);

    initTitleBar();
    initConnections();
    emit loginStatus(false);
}

KVJurislineMainWindow::~KVJurislineMainWindow()
{
    delete m_pDownloader;
    delete ui;
}

void KVJurislineMainWindow::initTitleBar()
{
    const KVLocalConfig *config = KVLocalConfig::instance();
    setWindowIcon(QIcon(QStringLiteral(":/Image2/logo.ico")));
    setWindowTitle(QCoreApplication::applicationName());
    m_pNetworkManager = new QNetworkAccessManager(this);
    ui->btnMenuMax->setStyleSheet(maxButtonStyle("Image/max_2"));
    ui->centralWidget->setShadowColor(QColor(112, 136, 155, 100));
    ui->centralWidget->setShadowWidth(3);
    ui->centralWidget->setRadius(5);
    if (!config->m_strHomeIconPath.isEmpty()) {
        const QByteArray format = QImageReader::imageFormat(config->m_strHomeIconPath);
        QPixmap icon;
        icon.load(config->m_strHomeIconPath, format.isEmpty() ? nullptr : format.constData());
        ui->logoLabel->setPixmap(icon);
        ui->logoLabel->setScaledContents(true);
    }
    ui->webWidget->setStyleSheet(rgbStyle("background-color", config->m_applicationBkColor));
    ui->widgetTitle->setStyleSheet(rgbStyle("background-color", config->m_applicationTitleBkColor));
    ui->titleLabel->setText(config->m_strApplicationTitle);
    ui->titleLabel->setStyleSheet(rgbStyle("color", config->m_applicationTitleFontColor));
    ui->widgetTitle->setFixedHeight(config->m_nApplicationTitleHeight);
    switch (config->m_nWindowSizeState) {
    case 3:
        setFixedSize(config->m_windowSize);
        break;
    case 1:
        showNormalAndMaximized();
        break;
    case 2:
        ui->widgetTitle->hide();
        showNormalAndMaximized();
        break;
    default:
        break;
    }
}

void KVJurislineMainWindow::initConnections()
{
    connect(ui->btnMenuMin, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui->btnMenuClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnMenuMax, &QPushButton::clicked, this, &KVJurislineMainWindow::showNormalAndMaximized);
    connect(ui->btnMenuSet, &QPushButton::clicked, this, &KVJurislineMainWindow::popupSetting);
    connect(ui->btnAutoCheck, &QPushButton::clicked, this, &KVJurislineMainWindow::autoCheck);
    connect(m_pNetworkManager, &QNetworkAccessManager::finished, this, &KVJurislineMainWindow::finished);
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::getServiceUserInfo, this,
            &KVJurislineMainWindow::onGetServiceUserInfo);
    kvRegisterScreens();
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVJurislineMainWindow::receiveSdkDatagram);
    connect(this, &KVJurislineMainWindow::loginStatus, this, &KVJurislineMainWindow::onLoginStatus);
}

void KVJurislineMainWindow::initWebView()
{
    const QString page = KVLocalConfig::instance()->m_strLocalStaticPage;
    if (page.isEmpty())
        return;
    m_pWebView = new KVWebView(ui->stackedWidget);
    m_pWebView->setContextMenuPolicy(Qt::NoContextMenu);
    QWebEngineProfile *profile = m_pWebView->page()->profile();
    profile->clearHttpCache();
    if (QDir(profile->cachePath()).exists())
        QDir().rmdir(profile->cachePath());
    QWebEngineSettings *settings = m_pWebView->settings();
    for (QWebEngineSettings::WebAttribute a :
         {QWebEngineSettings::AutoLoadImages, QWebEngineSettings::JavascriptEnabled,
          QWebEngineSettings::JavascriptCanOpenWindows, QWebEngineSettings::JavascriptCanAccessClipboard,
          QWebEngineSettings::LinksIncludedInFocusChain, QWebEngineSettings::PluginsEnabled,
          QWebEngineSettings::ShowScrollBars, QWebEngineSettings::AllowWindowActivationFromJavaScript,
          QWebEngineSettings::LocalStorageEnabled})
        settings->setAttribute(a, true);
    ui->stackedWidget->addWidget(m_pWebView);
    KV_LOG(lcJurislineApp, "m_strLocalStaticPage: %s", kvDebugText(page).constData());

    const QUrl url = QUrl::fromUserInput(page);
    // Session cookies (the login's "JSESSIONID") stay in memory: a persistent policy would write
    // them to the profile's cookie file, where they outlive the program.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

    KVMeetingCenter *centre = KVMeetingCenter::instance();
    connect(m_pWebView, &KVWebView::mainWebMsg, this, &KVJurislineMainWindow::onWebMsg);
    connect(m_pWebView, &KVWebView::webStartMeeting, this, &KVJurislineMainWindow::onStartMeeting);
    connect(m_pWebView, &KVWebView::meetingWindowInfoRsp, this, &KVJurislineMainWindow::onMeetingWindowInfoRsp);
    connect(m_pWebView, &KVWebView::getUserInfoRsp, this, &KVJurislineMainWindow::onGetUserInfoRsp);
    connect(m_pWebView, &KVWebView::joinMeeting, this, &KVJurislineMainWindow::onJoinMeeting);
    connect(centre, &KVMeetingCenter::recordStatus, m_pWebView, &KVWebView::onRecordStatus);
    connect(centre, &KVMeetingCenter::mainDataMsg_c2j, m_pWebView, &KVWebView::dataMsg_c2j);
    connect(this, &KVJurislineMainWindow::csToJs, m_pWebView, &KVWebView::dataMsg_c2j);
    connect(m_pWebView, &KVWebView::meetingRecordWnd, this, &KVJurislineMainWindow::onStartMeetingRecord);
    connect(m_pWebView, &KVWebView::meetingRecordDownload, this, &KVJurislineMainWindow::onPageRecordDownload);
    connect(m_pWebView, &KVWebView::userLogout, this, &KVJurislineMainWindow::onUserLogout);
    connect(m_pWebView, &KVWebView::startMeetingPer, this, &KVJurislineMainWindow::onStartMeetingPer);
    // The page's device list (100802) goes to the centre, where the settings dialogs listen.
    connect(m_pWebView, &KVWebView::deviceListInfo, centre, &KVMeetingCenter::deviceListInfo);
    connect(centre, &KVMeetingCenter::deviceListInfoRequest, m_pWebView, &KVWebView::onDeviceListInfoReq);

    // The view takes messages only from the origin its host loads.
    m_pWebView->setPageOrigin(url);
    m_pWebView->load(url);
    if (ui->stackedWidget->count() > 0)
        ui->stackedWidget->setCurrentIndex(0);
    ui->stackedWidget->show();
}

void KVJurislineMainWindow::sendToPage(int req, const QJsonObject &msg)
{
    const QJsonObject envelope{{QStringLiteral("req"), req},
                               {QStringLiteral("sessionID"), currentPlaySession()},
                               {QStringLiteral("msg"), QString::fromUtf8(QJsonDocument(msg).toJson())}};
    emit csToJs(QString::fromUtf8(QJsonDocument(envelope).toJson()));
}

void KVJurislineMainWindow::showTrayMessage(QString title, QString text, int msecs)
{
    kvShowNotice(title, text, msecs);
}

void KVJurislineMainWindow::showNormalAndMaximized()
{
    if (isMaximized()) {
        showNormal();
        ui->btnMenuMax->setStyleSheet(maxButtonStyle("Image2/max_2"));
        ui->btnMenuMax->setToolTip(tr("max"));
    } else {
        showMaximized();
        ui->btnMenuMax->setStyleSheet(maxButtonStyle("Image2/huifu"));
        ui->btnMenuMax->setToolTip(tr("restore down"));
    }
}

void KVJurislineMainWindow::popupSetting()
{
    auto *veil = new UIOpacityWidget();
    veil->setAttribute(Qt::WA_DeleteOnClose);
    veil->setColour(QColor(QStringLiteral("gray")));
    veil->setOpacity(0.3);
    veil->move(ui->widgetMain->mapToGlobal(QPoint(0, 0)));
    veil->resize(ui->widgetMain->size());

    auto *dialog = new KVSysConfigDlg();
    connect(veil, &UIOpacityWidget::paintOver, dialog, &QWidget::show);
    connect(dialog, &KVSysConfigDlg::configWindowClose, veil, &QWidget::close);
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::deviceListInfo, dialog,
            &KVSysConfigDlg::onDeviceListInfoResponse);
    const QPoint centre = veil->mapToGlobal(veil->rect().center());
    dialog->move(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2);
    veil->show();
}

void KVJurislineMainWindow::popupLogout()
{
    // The page drives the logout.
}

void KVJurislineMainWindow::onLoginStatus(bool bStatus)
{
    ui->btnMenuSet->setVisible(bStatus);
    ui->btnAutoCheck->setVisible(bStatus);
}

void KVJurislineMainWindow::closeEvent(QCloseEvent *event)
{
    const int answer = KVMessageBox::question(nullptr, tr("Question"), tr("Are you sure exit application?"),
                                              tr("Exit"), tr("Cancel"), 0, 0);
    if (answer == QMessageBox::Ok) {
        QCoreApplication::quit();
        return;
    }
    event->ignore();
}

// ---- page requests ----

void KVJurislineMainWindow::onWebMsg(int nReqCode, QString strMsg)
{
    switch (nReqCode) {
    case KVPageMsg::kNetTest:
        netTest(strMsg);
        break;
    case KVPageMsg::kClientUpdate:
        clientUpdate(strMsg);
        break;
    case KVPageMsg::kWindowSize:
        windowSize(strMsg);
        break;
    case KVPageMsg::kLogin:
        webLogin(strMsg);
        break;
    default:
        break;
    }
}

void KVJurislineMainWindow::netTest(const QString &strMsg)
{
    KVNetTestJsToCsParse test(strMsg.toUtf8());
    if (test.url.isEmpty())
        return;
    m_urlNetTest = test.url;
    m_pNetworkManager->get(QNetworkRequest(test.url));
}

void KVJurislineMainWindow::finished(QNetworkReply *reply)
{
    // Replies are the window's to release: each would otherwise stay until the window goes.
    reply->deleteLater();
    const bool current = reply->request().url().toString() == m_urlNetTest.url();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "network test failed: %s", reply->errorString().toUtf8().constData());
        if (current)
            sendToPage(KVPageMsg::kNetTestResult, QJsonObject{{QStringLiteral("status"), status},
                                           {QStringLiteral("code"), 1},
                                           {QStringLiteral("error"), reply->errorString()}});
    } else if (current) {
        sendToPage(KVPageMsg::kNetTestResult,
                   QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("code"), 0}});
    }
}

void KVJurislineMainWindow::clientUpdate(const QString &strMsg)
{
    KVClientUpdateJsToCsParse update(strMsg.toUtf8());
    // The download window, made at the first offer, serves the updater to the end of the process.
    if (!KVProgramUpdater::ui())
        KVProgramUpdater::setUi(new KVDownloaderWidget());
    KVProgramUpdater::instance()->checkForUpdates(update.strVersionCode, update.strVersionName, update.strMessage,
                                                  update.strPath, update.bForcedUpdate, update.strSha256);
}

void KVJurislineMainWindow::windowSize(const QString &strMsg)
{
    KVWndSizeJsToCsParse size(strMsg.toUtf8());
    if (!size.bValid || size.nWinType < 0 || size.nWinType > 3)
        return;
    if (size.nWinType == 2)
        ui->widgetTitle->hide();
    else
        ui->widgetTitle->show();
    if (size.nWinType == 3) {
        setFixedSize(size.nWidth, size.nHeight);
        return;
    }
    if ((size.nWinType == 0) != isMaximized())
        return;
    if (!isMaximized()) {
        // A fixed size (the settings' or an earlier command's) would keep the window from
        // maximising.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    showNormalAndMaximized();
}

namespace {

QString wmtAddress(const KVMineInfo &mine) { return mine.strWmtIP + QLatin1Char(':') + QString::number(mine.nWmtPort); }

} // namespace

void KVJurislineMainWindow::webLogin(const QString &strMsg)
{
    KVLoginJsToCsParse login(strMsg.toUtf8());
    KVMineInfo *mine = KVMineInfo::instance();
    mine->strQelIP = login.strQelIP;
    mine->nQelPort = static_cast<quint16>(login.nQelPort);
    mine->strQelHttpUrl = login.strQelHttpUrl;
    mine->strQELDomainCode = login.strQELDomainCode;
    mine->bRegistered = false;
    mine->bIpcPermission = login.nIpcPermission != 0;
    // The integration server's requests carry the install's token, as after the login dialog.
    if (mine->strToken.isEmpty())
        mine->strToken = KVLoginDialog::loginToken();
    // The login message names no video-service server; the court's HTTP server the page named
    // (where the session cookie and this token already go) answers the directory then. A server
    // typed into the login form is kept.
    const QUrl http(login.strQelHttpUrl);
    if ((mine->strWmtIP.isEmpty() || wmtAddress(*mine) == m_strWmtFromPage) &&
        http.scheme() == QLatin1String("http") && !http.host().isEmpty() && http.port(80) > 0) {
        mine->strWmtIP = http.host();
        mine->nWmtPort = quint16(http.port(80));
        m_strWmtFromPage = wmtAddress(*mine);
    }
    // The servers only: the page's session id stays out of the log.
    KV_LOG(KV_LOG_INFO, "web login (100200): media server %s:%u, http %s, domain %s",
           mine->strQelIP.toUtf8().constData(), static_cast<unsigned>(mine->nQelPort),
           mine->strQelHttpUrl.toUtf8().constData(), mine->strQELDomainCode.toUtf8().constData());

    KVUserInfo user;
    user.strHeaderImageUrl = login.strImgUrl;
    user.strUserID = login.strUserCode;
    user.strDomainCode = login.strDomainCode;
    user.strUserName = login.strName;
    user.strMobilePhone = login.strPhoneNum;
    mine->setUserInfo(user);

    KVLocalDatabase::createUserDatabase();
    KVHeaderImageManager::instance()->requestDownLoadHeaderImage(KVHeaderImage(mine->userInfo()), -1);

    const int session = currentPlaySession();
    KVPendingAnswers::instance()->expect(KVSdkMsg::kRegisterAnswer, session);
    CKvPlayerSdk::instance()->Regist(session, user.strUserID.toUtf8().constData(),
                                     user.strUserName.toUtf8().constData(), login.strQelIP.toUtf8().constData(),
                                     login.nQelPort, 3, 0);
    mine->sessionCookie = QNetworkCookie(QByteArrayLiteral("JSESSIONID"), login.strSessionId.toUtf8());

    QTimer::singleShot(kvIntervalMs(KVInterval::TokenThreadStart), this,
                       [] { KVSpeechTranscriberManager::instance()->startTokenThread(); });
}

// ---- SDK messages ----

void KVJurislineMainWindow::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    // 54003, 45035 and 54021 are the login's; the rest is the meeting code's.
    if (m_loginSession.receiveSdkDatagram(nMsgType, nSession, datagram))
        return;
    if (nMsgType == KVSdkMsg::kRecordListAnswer)
        onMeetingRecordAnswer(nSession, datagram);
}

void KVJurislineMainWindow::closePlaybackWindow()
{
    // The playback window closes itself on sigClose.
    if (m_pPlaybackWidget) {
        emit m_pPlaybackWidget->sigClose();
        m_pPlaybackWidget = nullptr;
    }
}

void KVJurislineMainWindow::replaceDownloader()
{
    // Answers still awaited were for the old window's login.
    m_mapSessionDownload.clear();
    delete m_pDownloader;
    m_pDownloader = new KVDownloader(nullptr);
    m_pDownloader->setVisible(false);
}

void KVJurislineMainWindow::onUserLogout(QString &strUserId, QString &strDomainCode)
{
    // Only the own user's logout ends the login; the window stays for the page's login view.
    const KVUserInfo own = KVMineInfo::instance()->userInfo();
    if (strUserId == own.strUserID && strDomainCode == own.strDomainCode)
        m_loginSession.teardown(KVLoginSession::Logout);
}

