/*
 * Shows the program's own version and turns three version files on a web server into QR codes of
 * download addresses. All three requests start at construction and may be answered in any order,
 * so finished() finds the label by comparing the request's address with the three kept in members.
 * Each answer stands alone: one that fails is logged and leaves its own label without a code,
 * while the others still appear.
 */
#include "Jurisline/UI/settings/KVVersionSettingsPage.h"

#include "ui_KVVersionSettingsPage.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVQrEncoder.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVVersionCheck.h"

#include <QNetworkReply>
#include <QSettings>

namespace {

// The longest download address put into a code.
constexpr int kMaxVersionPath = 2048;

// A text as a QR symbol with a light margin of two modules, one pixel a module; null when the
// text does not fit a symbol.
QImage qrImage(const QByteArray &text)
{
    auto encoder = std::make_unique<KVQrEncoder>(); // large: not on the stack
    if (!encoder->encodeData(2, 1, true, -1, text.constData(), text.size()))
        return QImage();
    // Two light modules on each side: a symbol of 21 modules gives a 25 x 25 image with its
    // modules at 2 to 22.
    const int side = encoder->m_nSymbolSize + 4;
    QImage image(side, side, QImage::Format_Mono);
    // Index 0 is white and 1 black, so the fill below paints margin and light modules at once and
    // only dark modules are set one by one.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int x = 0; x < encoder->m_nSymbolSize; ++x)
        for (int y = 0; y < encoder->m_nSymbolSize; ++y)
            if (encoder->m_byModules[x][y])
                image.setPixel(x + 2, y + 2, 1);
    return image;
}

} // namespace

KVVersionSettingsPage::KVVersionSettingsPage(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVVersionSettingsPage)
{
    ui->setupUi(this);
    connect(&m_networkManager, &QNetworkAccessManager::finished, this, &KVVersionSettingsPage::finished);
    initVersionInfo();
}

KVVersionSettingsPage::~KVVersionSettingsPage() = default;

void KVVersionSettingsPage::initVersionInfo()
{
    const KVServerCfgInfo *cfg = KVServerCfgInfo::instance();
    // Without a configured file service port the files are sought at this address on HTTP's
    // default port. With a port, the file service's own address and port replace it.
    m_strVersionBaseUrl = QStringLiteral("http://%1").arg(KVMineInfo::instance()->strQelIP);
    if (!cfg->fileServicePort().isEmpty())
        m_strVersionBaseUrl = QStringLiteral("http://%1:%2").arg(cfg->fileServiceIp(), cfg->fileServicePort());
    // The address is kept because finished() recognises the answer by it; the same holds for the
    // two below.
    m_strPcVersionUrl = m_strVersionBaseUrl + QStringLiteral("/jurisLine/pc.version");
    m_networkManager.get(QNetworkRequest(QUrl(m_strPcVersionUrl)));
    m_strAndroidVersionUrl = m_strVersionBaseUrl + QStringLiteral("/jurisLine/android.version");
    m_networkManager.get(QNetworkRequest(QUrl(m_strAndroidVersionUrl)));
    m_strIosVersionUrl = m_strVersionBaseUrl + QStringLiteral("/jurisLine/ios.version");
    m_networkManager.get(QNetworkRequest(QUrl(m_strIosVersionUrl)));

    QString version = QCoreApplication::applicationVersion() + QLatin1Char(' ');
    QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
    // Has to be set before the first value is read, or the file's text is decoded with the wrong
    // character set.
    init.setIniCodec("GBK");
    const QString date = init.value(QStringLiteral("System/DateTime")).toString();
    if (!date.isEmpty())
        version += QStringLiteral(" %1").arg(date);
    ui->labelCurrentVersionValue->setText(version);
    for (QLabel *label : {ui->labelQRCodePC, ui->labelPC, ui->labelQRCodeAndroid, ui->labelAndroid,
                          ui->labelQRCodeIOS, ui->labelIOS})
        label->setAlignment(Qt::AlignCenter);
    ui->VersionContentWidget->hide();
}

void KVVersionSettingsPage::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    // This is the address asked for, which a redirect does not change, so the comparisons hold.
    const QUrl url = reply->request().url();
    QLabel *label = nullptr;
    if (url == QUrl(m_strAndroidVersionUrl))
        label = ui->labelQRCodeAndroid;
    else if (url == QUrl(m_strIosVersionUrl))
        label = ui->labelQRCodeIOS;
    else if (url == QUrl(m_strPcVersionUrl))
        label = ui->labelQRCodePC;
    else
        return;
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "get %s error: %s", url.toString().toUtf8().constData(),
               reply->errorString().toUtf8().constData());
        return;
    }
    const QByteArray body = reply->read(KV_VERSION_ANSWER_MAX + 1);
    KVVersionAnswer answer;
    QString error;
    if (!kvParseVersionAnswer(body, answer, &error)) {
        KV_LOG(KV_LOG_ERROR, "version file %s unreadable: %s", url.toString().toUtf8().constData(),
               error.toUtf8().constData());
        return;
    }
    // A readable file without a path means there is no address to encode; the label stays as it
    // is, with no log entry.
    if (answer.path.isEmpty())
        return;
    // Checked on the path as the file gives it, before the server's address is put in front.
    if (answer.path.size() > kMaxVersionPath) {
        KV_LOG(KV_LOG_ERROR, "version file %s: path beyond %d characters", url.toString().toUtf8().constData(),
               kMaxVersionPath);
        return;
    }
    QString text = answer.path;
    // A path such as "/a/b.apk" is completed with the server it came from; a full address goes
    // into the code unchanged.
    if (text.startsWith(QLatin1Char('/')))
        text.prepend(m_strVersionBaseUrl);
    KV_LOG(KV_LOG_INFO, "QRcode encodeString %s", text.toUtf8().constData());
    // The encoder reads bytes from 0x80 as Shift JIS: other characters go percent-encoded.
    bool ascii = true;
    for (const QChar c : qAsConst(text))
        ascii = ascii && c.unicode() < 0x80;
    // Plain ASCII is encoded as it stands. Otherwise the address is percent-encoded as UTF-8, so
    // "é" becomes "%C3%A9" and the encoder sees only ASCII bytes.
    const QImage code = qrImage(ascii ? text.toLatin1() : QUrl(text).toEncoded());
    if (code.isNull()) {
        KV_LOG(KV_LOG_ERROR, "Gen QRcode error");
        return;
    }
    // The image has one pixel a module and must be enlarged: 25 pixels on a 100 x 100 label make 4
    // pixels a module. The label's size at the time of the answer counts.
    label->setPixmap(QPixmap::fromImage(code).scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
