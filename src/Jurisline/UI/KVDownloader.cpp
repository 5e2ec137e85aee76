#include "Jurisline/UI/KVDownloader.h"

#include "Jurisline/Model/KVDispatchCenter.h"

KVDownloader::KVDownloader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVDownloader"));
    setWindowTitle(tr("download"));
    resize(720, 480);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this, &KVDownloader::receiveSdkDatagram);
}

void KVDownloader::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    Q_UNUSED(nMsgType);
    Q_UNUSED(nSession);
    Q_UNUSED(datagram);
    ++m_nReceived;
}
