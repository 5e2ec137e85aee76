// KVTransPipeMsgManager: the client's receiver of the pass-through pipe, the short messages that
// users send each other through the server without the server reading them (54501). Each one
// received is confirmed to the server (54504); its inner text, when it is a JSON command
// envelope, goes to the rest of the client through transPipeMsgReceived together with the
// sender the pipe message names, so the receivers can decide whom they obey. Batches stored
// while the user was offline (54515) are unpacked and confirmed as a whole (54517). Messages
// sent through requestSendMsgToUser are kept until the server's answer (54504 or 54521).
//
// GUI thread only; instance() is safe to call first from any thread.
#ifndef JURISLINE_MODEL_KVTRANSPIPEMSGMANAGER_H_
#define JURISLINE_MODEL_KVTRANSPIPEMSGMANAGER_H_

#include "Jurisline/Model/KVUserInterface.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

// The receipt the client sends for a message or notice it got: {"nResultCode":0,
// "strResultDescribe":"OK","nMsgSessionID":session} in Qt's indented form.
QByteArray kvReceiptJson(int session);

// Sends that receipt as msgType under a fresh sequence number. No server answers a receipt, so
// it goes without a reply expected: the gateway keeps no pending entry and reports no time-out.
void kvSendReceipt(int msgType, int session);

class KVTransPipeMsgManager : public QObject {
    Q_OBJECT
public:
    static KVTransPipeMsgManager *instance();
    explicit KVTransPipeMsgManager(QObject *parent = nullptr);
    ~KVTransPipeMsgManager() override;

    // Sent messages waiting for the server's answer, by the number they were filed under.
    const QMap<int, KVSendMsgToUser> &pendingMessages() const { return m_mapSendMsg; }

signals:
    void sendMsgToUserResult(int resultCode, KVSendMsgToUser strMsg, int nSession);
    void transPipeMsgReceived(KVUserCommonMsgReq msgCommon);
    void offlineMsgReceived(int msgID, QString msgContent);

public slots:
    // Files msg under nSession (a fresh number when it is 0 or less) and sends it under the
    // message's own nMsgSessionID, which is the number its answer comes back under.
    void requestSendMsgToUser(KVSendMsgToUser msg, int nSession);
    void requestSendMsgToUser(KVSendMsgToUser msg);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    void onMessage(const QByteArray &datagram);
    void onAnswer(int nSession, const QByteArray &datagram);
    void onStoredBatch(const QByteArray &datagram);

    QMap<int, KVSendMsgToUser> m_mapSendMsg;
};

#endif // JURISLINE_MODEL_KVTRANSPIPEMSGMANAGER_H_
