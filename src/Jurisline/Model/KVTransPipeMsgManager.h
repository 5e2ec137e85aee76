// KVTransPipeMsgManager: the client's receiver of the pass-through pipe, the short messages that
// users send each other through the server without the server reading them (54501). Each one
// received is confirmed to the server (54504); its inner text, when it is a JSON command
// envelope, goes to the rest of the client through transPipeMsgReceived together with the
// sender the pipe message names, so the receivers can decide whom they obey. Batches stored
// while the user was offline (54515) are unpacked and confirmed as a whole (54517). Messages
// sent through requestSendMsgToUser are kept until the server's answer (54504 or 54521).
//
// The records KVSendMsgToUser and KVUserCommonMsgReq stand in for the directory and chat
// subsystem's until it lands: only the members the pipe reads and writes.
//
// GUI thread only; instance() is safe to call first from any thread.
#ifndef JURISLINE_MODEL_KVTRANSPIPEMSGMANAGER_H_
#define JURISLINE_MODEL_KVTRANSPIPEMSGMANAGER_H_

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

// One message stored for an offline user, inside a 54515 batch.
struct KVStoredUserMsg {
    int nSeqNo = 0;
    QString strDateTime;
    QString strMsg;
};

// A pass-through message (54501) and, with listMsg, a batch of stored ones (54515).
class KVSendMsgToUser {
public:
    KVSendMsgToUser() = default;
    // Reads leniently: a key missing or of another type keeps the member's value.
    explicit KVSendMsgToUser(const QByteArray &json);
    virtual ~KVSendMsgToUser() = default;
    KVSendMsgToUser(const KVSendMsgToUser &) = default;
    KVSendMsgToUser &operator=(const KVSendMsgToUser &) = default;

    // Appends the message's JSON (listMsg only when it holds messages).
    virtual void toJson(QByteArray &out) const;

    int nMsgSessionID = 0;
    QString strMsg;
    int nImportant = 0;
    QString strUserDomainCode;
    QString strUserID;
    int nGroupType = 0;
    QString strDateTime;
    QList<KVStoredUserMsg> listMsg;
};

// The command envelope inside a pass-through message, with its sender.
class KVUserCommonMsgReq {
public:
    KVUserCommonMsgReq() = default;
    // The envelope's object from its JSON text (UTF-8); empty when the text is not an object.
    explicit KVUserCommonMsgReq(const QByteArray &json);

    QJsonObject content;
    // Set by the receiver: when the message was sent.
    QDateTime time;
    // Set by the receiver: who sent it, as the pipe message names the sender.
    QString strSenderDomainCode;
    QString strSenderUserID;
};

Q_DECLARE_METATYPE(KVSendMsgToUser)
Q_DECLARE_METATYPE(KVUserCommonMsgReq)

// The receipt the client sends for a message or notice it got: {"nResultCode":0,
// "strResultDescribe":"OK","nMsgSessionID":session} in Qt's indented form.
QByteArray kvReceiptJson(int session);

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
    void receiveSdkDatagrams(int nMsgType, int nSession, QByteArray datagram);

private:
    void onMessage(const QByteArray &datagram);
    void onAnswer(int nSession, const QByteArray &datagram);
    void onStoredBatch(const QByteArray &datagram);

    QMap<int, KVSendMsgToUser> m_mapSendMsg;
};

#endif // JURISLINE_MODEL_KVTRANSPIPEMSGMANAGER_H_
