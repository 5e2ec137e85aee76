/*
 * Shows a title bar above a body that holds at most one current web view. Each way in, whether
 * record page, live address or meeting, saves its arguments and sets the title through showTitle.
 * Opening a record page also replaces the view, then prepares settings, cookie, signal connections
 * and page origin before the load begins, because the page may need any of them from its first
 * request on.
 */
#include "Jurisline/UI/KVPlaybackWidget.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/KVWebView.h"
#include "Jurisline/UI/KVWebViewRequests.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QNetworkCookie>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// Widest title text in pixels before it is cut.
constexpr int kTitleWidth = 300;

} // namespace

KVPlaybackWidget::KVPlaybackWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVPlaybackWidget"));
    resize(1080, 648);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pTitle = new QLabel(this);
    m_pTitle->setObjectName(QStringLiteral("labelTitle"));
    m_pTitle->setFixedHeight(30);
    layout->addWidget(m_pTitle);
    m_pBody = new QWidget(this);
    m_pBody->setObjectName(QStringLiteral("widgetBody"));
    auto *body = new QVBoxLayout(m_pBody);
    body->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pBody, 1);
    // Emitting sigClose takes the same path as closing the window, so playbackClosed follows from
    // closeEvent.
    connect(this, &KVPlaybackWidget::sigClose, this, &QWidget::close);
}

// A record page that is already open stays loaded under the new title.
void KVPlaybackWidget::playRealUrl(QString url, QString tip)
{
    m_strLiveUrl = url;
    m_strLiveTip = tip;
    showTitle(tip);
}

// Gives the text as displayed, which may end in an ellipsis; the tooltip and the window title keep
// the full text.
QString KVPlaybackWidget::titleText() const
{
    return m_pTitle->text();
}

void KVPlaybackWidget::showTitle(const QString &text)
{
    m_pTitle->setToolTip(text);
    m_pTitle->setText(m_pTitle->fontMetrics().elidedText(text, Qt::ElideRight, kTitleWidth));
    setWindowTitle(text);
}

void KVPlaybackWidget::openRecordPage(QString strUrl, QString strTitle)
{
    m_strUrl = strUrl;
    m_strTitle = strTitle;
    showTitle(strTitle);

    if (m_pWebView) {
        m_pBody->layout()->removeWidget(m_pWebView);
        // Deletion waits for the event loop, so a call made from one of the old view's own signals
        // does not destroy the view while it is still emitting. Leaving the layout first gives the
        // new view the whole body.
        m_pWebView->deleteLater();
    }
    m_pWebView = new KVWebView(m_pBody);
    m_pWebView->setContextMenuPolicy(Qt::NoContextMenu);
    QWebEngineSettings *settings = m_pWebView->settings();
    for (QWebEngineSettings::WebAttribute a :
         {QWebEngineSettings::AutoLoadImages, QWebEngineSettings::JavascriptEnabled,
          QWebEngineSettings::LocalStorageEnabled, QWebEngineSettings::PluginsEnabled})
        settings->setAttribute(a, true);
    m_pBody->layout()->addWidget(m_pWebView);

    // Accepts an address without a scheme: "host/list" becomes an http URL with host "host" and
    // path "/list".
    const QUrl url = QUrl::fromUserInput(strUrl);
    const KVMineInfo *mine = KVMineInfo::instance();
    // The session id is the user's login at the integration server: no other host gets it, and
    // no page script reads it.
    const bool loggedIn = !mine->sessionCookie.value().isEmpty();
    if (loggedIn && kvSessionCookieAllowed(url, QUrl(mine->qelHttpUrl()))) {
        QNetworkCookie cookie(QByteArrayLiteral("JSESSIONID"), mine->sessionCookie.value());
        cookie.setHttpOnly(true);
        // The root path makes the cookie go with requests for every path on the host, not just
        // those beside the record page.
        cookie.setPath(QStringLiteral("/"));
        // Keeps scheme, host and port only. The cookie names no domain itself, so this origin
        // decides which host it belongs to.
        const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                         QUrl::RemoveUserInfo);
        m_pWebView->page()->profile()->cookieStore()->setCookie(cookie, origin);
    } else if (loggedIn) {
        KV_LOG(KV_LOG_INFO, "record page %s is not on the integration server: no session cookie",
               url.host().toUtf8().constData());
    }
    connect(m_pWebView, &KVWebView::recordClickRecordPlay, this, &KVPlaybackWidget::onClickRecordList);
    connect(m_pWebView, &KVWebView::meetingWatch, this, &KVPlaybackWidget::onStartMeetingWatch);
    connect(m_pWebView, &KVWebView::meetingRecordDownload, this, &KVPlaybackWidget::onMeetingRecordDownload);
    // The view takes messages only from the page it was told to load.
    m_pWebView->setPageOrigin(url);
    m_pWebView->load(url);
}

void KVPlaybackWidget::setMeetingInfo(KVMeetingInfo meeting)
{
    m_meeting = meeting;
    showTitle(tr("Meeting:%1").arg(meeting.strMeetingName));
    CMeetingBaseInfo base;
    base.m_strDomainCode = meeting.strDomainCode.toStdString();
    // An ID that is not a number, such as "12a", or one too large for int gives 0.
    base.m_nID = meeting.strMeetingID.toInt();
    CKvPlayerSdk::instance()->GetMeetingRecord(currentPlaySession(), base);
}

void KVPlaybackWidget::onClickRecordList(QString &, QString &, QString &, QString &) {}

void KVPlaybackWidget::onStartMeetingWatch(QString &, QString &, QString &) {}

void KVPlaybackWidget::onMeetingRecordDownload(QString &strMeetingID, QString &strDomainCode,
                                               QString &strSaveDirectory, QList<QString> &lstRecord)
{
    // The arguments are non-const references, so a receiver works on the caller's own objects and
    // must be connected directly, not queued.
    emit meetingRecordDownload(strMeetingID, strDomainCode, strSaveDirectory, lstRecord);
}

void KVPlaybackWidget::closeEvent(QCloseEvent *event)
{
    // Listeners hear of the closing before the base class handles the event.
    emit playbackClosed();
    QWidget::closeEvent(event);
}
