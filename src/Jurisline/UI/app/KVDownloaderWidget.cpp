#include "Jurisline/UI/app/KVDownloaderWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr int kOkAnswer = 1024;
constexpr int kNoticeMs = 5000;
const char kDefaultFileName[] = "KV_Update.bin";

quint32 nowSeconds() { return QDateTime::currentDateTime().toTime_t(); }

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

KVDownloaderWidget::KVDownloaderWidget(QWidget *parent)
    : QWidget(parent), m_dir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)),
      m_fileName(QString::fromLatin1(kDefaultFileName))
{
    buildForm();
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1, 1);
    setGraphicsEffect(shadow);
    connect(m_pStop, &QPushButton::clicked, this, &KVDownloaderWidget::cancelDownload);
    connect(m_pOpen, &QPushButton::clicked, this, &KVDownloaderWidget::installUpdate);
    connect(this, &KVDownloaderWidget::downloadFinished, KVProgramUpdater::instance()->updater(),
            &KVUpdater::downloadFinished);
    hide();
}

KVDownloaderWidget::~KVDownloaderWidget() { dropReply(); }

void KVDownloaderWidget::buildForm()
{
    setObjectName(QStringLiteral("KVDownloaderWidget"));
    setWindowTitle(tr("Updater"));
    setStyleSheet(QStringLiteral(
        "#centerWidget{background:white;border-bottom-left-radius:2px;border-bottom-right-radius:2px;}"
        "#titleWidget{background:rgb(70,135,255);border-top-left-radius:2px;border-top-right-radius:2px;}"
        "#titleLabel{color:white;font-size:12px;}"
        "#downloadLabel{font-size:14px;color:#333333;}"
        "#timeLabel{font-size:12px;color:#666666;}"
        "QProgressBar{background:#ededed;border:none;border-radius:8px;text-align:right;}"
        "QProgressBar::chunk{background:#2ae493;border-radius:8px;}"
        "QPushButton{border:1px solid rgb(67,134,250);border-radius:4px;color:rgb(67,134,250);background:white;"
        "font-family:\"Microsoft YaHei UI\";font-size:14px;}"
        "QPushButton:hover,QPushButton:pressed{background:#f5f7f9;}"
        "QPushButton:default{color:white;background:rgb(67,134,250);}"
        "QPushButton:default:hover,QPushButton:default:pressed{background:#3d79e0;border-color:rgb(61,121,224);}"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(0);
    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("titleWidget"));
    title->setAttribute(Qt::WA_StyledBackground);
    title->setFixedHeight(28);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(10, 0, 10, 0);
    m_pTitle = new QLabel(tr("TextLabel"), title);
    m_pTitle->setObjectName(QStringLiteral("titleLabel"));
    titleRow->addWidget(m_pTitle);
    outer->addWidget(title);

    auto *centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("centerWidget"));
    centre->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(centre);
    row->setContentsMargins(16, 0, 16, 12);
    auto *icon = new QLabel(centre);
    icon->setObjectName(QStringLiteral("updater_icon"));
    icon->setFixedSize(96, 96);
    icon->setContentsMargins(0, 0, 0, 0);
    icon->setPixmap(QPixmap(QStringLiteral(":/Image/logo.ico")).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 20, 0, 20);
    iconColumn->addWidget(icon);
    row->addLayout(iconColumn);
    auto *column = new QVBoxLayout;
    m_pDownloadLabel = new QLabel(tr("Downloading updates"), centre);
    m_pDownloadLabel->setObjectName(QStringLiteral("downloadLabel"));
    m_pProgress = new QProgressBar(centre);
    m_pProgress->setObjectName(QStringLiteral("progressBar"));
    m_pProgress->setFixedWidth(310);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pTimeLabel = new QLabel(tr("Time remaining: 0 minutes"), centre);
    m_pTimeLabel->setObjectName(QStringLiteral("timeLabel"));
    auto *buttons = new QWidget(centre);
    buttons->setObjectName(QStringLiteral("buttonFrame"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    m_pOpen = new QPushButton(tr("Open"), buttons);
    m_pOpen->setObjectName(QStringLiteral("openButton"));
    m_pStop = new QPushButton(tr("Stop"), buttons);
    m_pStop->setObjectName(QStringLiteral("stopButton"));
    for (QPushButton *b : {m_pOpen, m_pStop}) {
        b->setMinimumSize(80, 30);
        b->setCursor(Qt::PointingHandCursor);
        buttonRow->addWidget(b);
    }
    m_pStop->setDefault(true);
    m_pOpen->setEnabled(false);
    m_pOpen->hide();
    column->addWidget(m_pDownloadLabel);
    column->addWidget(m_pProgress);
    column->addWidget(m_pTimeLabel);
    column->addWidget(buttons);
    row->addLayout(column, 1);
    outer->addWidget(centre, 1);
    resize(438, 210);
    setFixedSize(minimumSizeHint().expandedTo(QSize(438, 210)));
}

QString KVDownloaderWidget::sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return tr("%1 bytes").arg(bytes);
    if (bytes < 1048576)
        return tr("%1 KB").arg(bytes / 1024);
    return tr("%1 MB").arg(bytes / 1048576);
}

QString KVDownloaderWidget::remainingText(qint64 received, qint64 total, qint64 elapsedSeconds)
{
    const qint64 speed = elapsedSeconds > 0 ? received / elapsedSeconds : 0;
    if (speed < 1)
        return QStringLiteral("%1: %2").arg(tr("Time Remaining"), tr("Unknown"));
    const double x = double((total - received) / speed);
    QString text;
    if (x > 7200) {
        text = tr("about %1 hours").arg(int(x / 3600 + 0.5));
    } else if (x > 60) {
        const int minutes = int(x / 60 + 0.5);
        text = minutes > 1 ? tr("%1 minutes").arg(minutes) : tr("1 minute");
    } else {
        const int seconds = int(x + 0.5);
        text = seconds > 1 ? tr("%1 seconds").arg(seconds) : tr("1 second");
    }
    return tr("Time remaining") + QStringLiteral(": ") + text;
}

bool KVDownloaderWidget::askToDownload(const QString &title, const QString &text)
{
    return KVMessageBox::question(nullptr, title, text, tr("OK"), tr("Cancle"), 0, KVMessageBox::Centre) == kOkAnswer;
}

void KVDownloaderWidget::startUpdateDownload(const QString &urlId, const QString &fileName, const QUrl &url,
                                             const QString &sha256)
{
    setUrlId(urlId);
    setFileName(fileName);
    setSha256(sha256);
    m_nRedirects = 0;
    m_firstUrl = url;
    startDownload(url);
}

void KVDownloaderWidget::notifyUpdate(const QString &text)
{
    KVMessageBox::showMessage(nullptr, tr("Tip"), text, kNoticeMs, KVMessageBox::BottomRight);
}

void KVDownloaderWidget::setUrlId(QString url) { m_urlId = url; }

void KVDownloaderWidget::setFileName(QString file)
{
    m_fileName = file.isEmpty() ? QString::fromLatin1(kDefaultFileName) : file;
}

void KVDownloaderWidget::setUserAgentString(QString agent) { m_userAgent = agent; }

void KVDownloaderWidget::setSha256(QString sha256) { m_sha256 = sha256; }

void KVDownloaderWidget::dropReply()
{
    if (!m_reply)
        return;
    // A replaced reply says nothing more: its late signals could end or corrupt the new one.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void KVDownloaderWidget::startDownload(QUrl url)
{
    dropReply();
    m_pTitle->setText(tr("update"));
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_nShownPercent = -1;
    m_pStop->setText(tr("Stop"));
    m_pStop->setVisible(!KVProgramUpdater::instance()->isForcedUpdate());
    m_pDownloadLabel->setText(tr("Downloading updates"));
    m_pTimeLabel->setText(tr("Time remaining") + QStringLiteral(": ") + tr("unknown"));
    if (!isHttp(url) || m_sha256.isEmpty()) {
        KV_LOG(KV_LOG_WARNING, "update download refused: %s", m_sha256.isEmpty() ? "no digest" : "not http(s)");
        failed();
        return;
    }
    if (!m_dir.exists())
        m_dir.mkpath(QStringLiteral("."));
    const QString target = m_dir.filePath(m_fileName);
    QFile::remove(target);
    if (!m_file.begin(target, m_sha256)) {
        failed();
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_userAgent.isEmpty())
        request.setRawHeader("User-Agent", m_userAgent.toUtf8());
    m_reply = m_manager.get(request);
    // Bounded: the network thread waits for the window instead of piling the package up in memory.
    m_reply->setReadBufferSize(kReadBufferBytes);
    m_nStartTime = nowSeconds();
    connect(m_reply, &QNetworkReply::downloadProgress, this, &KVDownloaderWidget::updateProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &KVDownloaderWidget::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &KVDownloaderWidget::finished);
    showNormal();
}

bool KVDownloaderWidget::followRedirect()
{
    const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        return false;
    const QUrl next = m_reply->url().resolved(target);
    if (++m_nRedirects > kMaxRedirects || !isHttp(next) ||
        next.host().compare(m_firstUrl.host(), Qt::CaseInsensitive) != 0) {
        KV_LOG(KV_LOG_WARNING, "update download: redirect not followed (%d)", m_nRedirects);
        dropReply();
        m_file.discard();
        failed();
        hide();
        return true;
    }
    startDownload(next);
    return true;
}

void KVDownloaderWidget::onReadyRead()
{
    if (!m_reply || followRedirect())
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        m_reply->readAll();
        return;
    }
    if (!m_file.write(m_reply->readAll()))
        m_reply->abort();
}

void KVDownloaderWidget::updateProgress(qint64 received, qint64 total)
{
    if (total > 0) {
        // The texts change with the whole percent: redrawing the window for every piece that
        // arrives would cost more than the transfer itself.
        const int percent = int(received * 100 / total);
        if (percent == m_nShownPercent && received != total)
            return;
        m_nShownPercent = percent;
        m_pProgress->setRange(0, 100);
        m_pProgress->setValue(percent);
        m_pDownloadLabel->setText(tr("Downloading updates") + QStringLiteral(" (") + sizeText(received) +
                                  QLatin1Char(' ') + tr("of") + QLatin1Char(' ') + sizeText(total) +
                                  QLatin1Char(')'));
        const quint32 elapsed = nowSeconds() - m_nStartTime;
        if (elapsed != 0)
            m_pTimeLabel->setText(remainingText(received, total, elapsed));
    } else {
        m_nShownPercent = -1;
        m_pProgress->setRange(0, 0);
        m_pProgress->setValue(-1);
        m_pDownloadLabel->setText(tr("Downloading Updates") + QStringLiteral("..."));
        m_pTimeLabel->setText(QStringLiteral("%1: %2").arg(tr("Time Remaining"), tr("Unknown")));
    }
}

void KVDownloaderWidget::finished()
{
    if (!m_reply || followRedirect())
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    disconnect(reply, nullptr, this, nullptr);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200 && reply->bytesAvailable() > 0)
        m_file.write(reply->readAll());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    KVVerifiedFile::Result result = KVVerifiedFile::WriteFailed;
    if (reply->error() == QNetworkReply::NoError && status == 200)
        result = m_file.finish(length.isValid() ? length.toLongLong() : -1);
    else
        m_file.discard();
    if (result == KVVerifiedFile::Done) {
        emit downloadFinished(m_urlId, m_dir.filePath(m_fileName));
        installUpdate();
    } else {
        KV_LOG(KV_LOG_ERROR, "update download failed: %s (status %d)", KVVerifiedFile::describe(result), status);
        failed();
    }
    hide();
    QTimer::singleShot(kvIntervalMs(KVInterval::UpdateSecondHide), this, &QWidget::hide);
}

void KVDownloaderWidget::failed()
{
    KVMessageBox::showMessage(nullptr, tr("Tip"), tr("Failed to update and download the latest version!"), kNoticeMs,
                              KVMessageBox::BottomRight);
}

void KVDownloaderWidget::installUpdate()
{
    if (m_bCancelled) {
        m_bCancelled = false;
        return;
    }
    m_pStop->setText(tr("Close"));
    m_pDownloadLabel->setText(tr("Download complete!"));
    m_pTimeLabel->setText(tr("The file is shown in its folder."));
    // Nothing downloaded is run or opened: the user finds the verified package in its folder,
    // and the notice names it (the window hides at once, and a desktop without a file manager
    // opens no folder).
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_dir.path()));
    const QString saved = tr("The update is saved as %1.").arg(QDir::toNativeSeparators(m_dir.filePath(m_fileName)));
    if (KVProgramUpdater::instance()->isForcedUpdate()) {
        KVMessageBox::showMessage(nullptr, tr("Tip"),
                                  tr("Forced upgrade to the latest version is required.") + QLatin1Char('\n') + saved,
                                  kNoticeMs, KVMessageBox::BottomRight);
        QTimer::singleShot(kvIntervalMs(KVInterval::UpdateForcedQuit), qApp, &QCoreApplication::quit);
    } else {
        KVMessageBox::showMessage(nullptr, tr("Tip"), saved, kNoticeMs, KVMessageBox::BottomRight);
    }
}

void KVDownloaderWidget::cancelDownload()
{
    if (!m_reply || m_reply->isFinished()) {
        hide();
        return;
    }
    if (KVMessageBox::question(nullptr, tr("Update"), tr("Are you sure you want to cancel the download?"), tr("OK"),
                               tr("Cancle"), 0, KVMessageBox::Centre) != kOkAnswer)
        return;
    m_bCancelled = true;
    m_reply->abort();
    hide();
}
