/*
 * Tests whether the media server can be reached and reports at most one result per attempt.
 * checkNet opens an attempt and resolves the host name; onLookupHost starts the time limit, and
 * connectNext tries the addresses one after another. A connection, an exhausted list or the time
 * limit leads to finishAttempt, which closes the attempt and emits the result to the dialog and to
 * this page. The attempt number and the open flag together keep a late answer of an earlier
 * attempt from having an effect.
 */
#include "Jurisline/UI/checks/KVCheckNetWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Indexes into m_states; the constructor has to list the pictures in this order.
enum NetPicture { Testing = 0, Reached = 1, NotReached = 2 };

QLabel *pictureLabel(const QString &name, int width, const QString &picture, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap(picture));
    return label;
}

} // namespace

KVCheckNetWidget::KVCheckNetWidget(KVMeetingCheck *parent) : QWidget(parent)
{
    buildForm();
    // The dialog's slot first: it puts this page back to testing, then this page shows the result.
    connect(m_pResultButton, &QPushButton::clicked, parent, &KVMeetingCheck::onOKCheckNetButton);
    connect(this, &KVCheckNetWidget::sigCheckNetStateResult, parent, &KVMeetingCheck::onCheckNetStateResult);
    connect(this, &KVCheckNetWidget::sigCheckNetStateResult, this, &KVCheckNetWidget::onCheckNetStateResult);
    m_states = {QPixmap(QStringLiteral(":/Image2/check_net_connecting.png")),
                QPixmap(QStringLiteral(":/Image2/check_net_connect.png")),
                QPixmap(QStringLiteral(":/Image2/check_net_connect_failed.png"))};
    m_pLimit = new QTimer(this);
    m_pLimit->setSingleShot(true);
    connect(m_pLimit, &QTimer::timeout, this, [this] { finishAttempt(false); });
    // Uses the widgets and m_states, so it follows the setup of both.
    showTesting();
    hide();
}

KVCheckNetWidget::~KVCheckNetWidget() { dropConnection(); }

void KVCheckNetWidget::buildForm()
{
    setObjectName(QStringLiteral("KVCheckNetWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(750, 410);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 40, 0, 36);
    page->setSpacing(0);
    m_pLabelInfo = new QLabel(tr("check..."), this);
    m_pLabelInfo->setObjectName(QStringLiteral("labelInfo"));
    m_pLabelInfo->setAlignment(Qt::AlignCenter);
    m_pLabelInfo->setStyleSheet(QStringLiteral("font-size:20px;font-weight:400;color:rgba(51,51,51,1);"));
    page->addWidget(m_pLabelInfo);
    page->addSpacing(40);

    auto *net = new QWidget(this);
    net->setObjectName(QStringLiteral("netWidget"));
    // The pictures' 116 + 194 + 130 and two gaps of 38 make up the 516 px width.
    net->setFixedSize(516, 115);
    auto *netRow = new QHBoxLayout(net);
    netRow->setContentsMargins(0, 0, 0, 0);
    netRow->setSpacing(38);
    netRow->addWidget(pictureLabel(QStringLiteral("labCheckNetLeft"), 116, QStringLiteral(":/Image/check_net_left.png"), net));
    m_pCenter = pictureLabel(QStringLiteral("labCheckNetCenter"), 194, QStringLiteral(":/Image2/check_net_connecting.png"), net);
    netRow->addWidget(m_pCenter);
    netRow->addWidget(pictureLabel(QStringLiteral("labCheckNetRight"), 130, QStringLiteral(":/Image/check_net_right.png"), net));
    page->addWidget(net, 0, Qt::AlignHCenter);
    page->addStretch(1);

    auto *ctrl = new QWidget(this);
    ctrl->setObjectName(QStringLiteral("ctrlWidget"));
    ctrl->setFixedHeight(82);
    auto *ctrlRow = new QHBoxLayout(ctrl);
    m_pResultButton = kvCheckAnswerButton(tr("success"), QStringLiteral("okTestNetButton"), true, ctrl);
    ctrlRow->addStretch(1);
    ctrlRow->addWidget(m_pResultButton);
    ctrlRow->addStretch(1);
    page->addWidget(ctrl);
}

void KVCheckNetWidget::showTesting()
{
    m_pCenter->setPixmap(m_states.value(Testing));
    m_pLabelInfo->setText(tr("Testing..."));
    m_pResultButton->hide();
}

void KVCheckNetWidget::checkNet()
{
    // The new number comes first: callbacks of the previous attempt hold the old one and are
    // ignored when they report.
    ++m_nAttempt;
    m_pLimit->stop();
    dropConnection();
    m_bAttemptOpen = true;
    const quint64 attempt = m_nAttempt;
    // The lookup is not covered by the time limit, as m_pLimit starts once it has answered. With
    // this page as context, the callback is dropped if the page is destroyed meanwhile.
    QHostInfo::lookupHost(KVMineInfo::instance()->strQelIP, this, [this, attempt](const QHostInfo &host) {
        if (attempt == m_nAttempt && m_bAttemptOpen)
            onLookupHost(host);
    });
}

// Abandons the attempt without emitting a result and puts the page back to its testing state; with
// nothing running it just resets the display.
void KVCheckNetWidget::unCheckNet()
{
    ++m_nAttempt;
    m_bAttemptOpen = false;
    m_pLimit->stop();
    dropConnection();
    showTesting();
}

void KVCheckNetWidget::onLookupHost(QHostInfo host)
{
    if (host.error() != QHostInfo::NoError) {
        KV_LOG(lcJurislineDevices, "Lookup failed: %s", kvDebugText(host.errorString()).constData());
        finishAttempt(false);
        return;
    }
    // The name resolving proves little (an IP number always does): the server must take a
    // connection on its port.
    m_addresses = host.addresses();
    m_nPort = KVMineInfo::instance()->nQelPort;
    // One limit covers the whole list of addresses; connectNext does not restart it for the next
    // one.
    m_pLimit->start(kvIntervalMs(KVInterval::CheckNetConnect));
    connectNext();
}

void KVCheckNetWidget::connectNext()
{
    dropConnection();
    // With two addresses, a refusal by the first brings control back here for the second; a
    // refusal by that one finds the list empty and reports failure.
    if (m_addresses.isEmpty() || m_nPort == 0) {
        finishAttempt(false);
        return;
    }
    const QHostAddress address = m_addresses.takeFirst();
    const quint64 attempt = m_nAttempt;
    m_pSocket = new QTcpSocket(this);
    connect(m_pSocket, &QTcpSocket::connected, this, [this, attempt] {
        if (attempt == m_nAttempt)
            finishAttempt(true);
    });
    connect(m_pSocket, &QAbstractSocket::errorOccurred, this, [this, attempt](QAbstractSocket::SocketError) {
        if (attempt == m_nAttempt && m_bAttemptOpen)
            connectNext();
    });
    m_pSocket->connectToHost(address, m_nPort);
}

void KVCheckNetWidget::finishAttempt(bool reached)
{
    // The first ending wins: once it has closed the attempt, a later one returns here and emits
    // nothing.
    if (!m_bAttemptOpen)
        return;
    m_bAttemptOpen = false;
    m_pLimit->stop();
    dropConnection();
    if (!reached)
        KV_LOG(lcJurislineDevices, "media server not reached: %s %d",
               kvDebugText(KVMineInfo::instance()->strQelIP).constData(), int(m_nPort));
    // Emitted last, with the attempt's state settled, because a connected slot may reset the page
    // or start a new attempt from inside this call.
    emit sigCheckNetStateResult(reached);
}

void KVCheckNetWidget::dropConnection()
{
    if (!m_pSocket)
        return;
    QTcpSocket *socket = m_pSocket;
    m_pSocket = nullptr;
    // Signals are cut before closing, so nothing the socket emits on its way down re-enters this
    // page.
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
    else
        socket->abort();
    // Deletion is deferred because this can run inside a slot called by this very socket, as when
    // errorOccurred leads to connectNext.
    socket->deleteLater();
}

void KVCheckNetWidget::onCheckNetStateResult(bool bState)
{
    m_pCenter->setPixmap(m_states.value(bState ? Reached : NotReached));
    m_pLabelInfo->setText(bState ? tr("Your network connection is normal") : tr("You are not connected to the network"));
    m_pResultButton->setText(bState ? tr("Success") : tr("Failed"));
    m_pResultButton->show();
}
