/*
 * Turns the datagrams the dispatch centre passes on into signals for the rest of the client, and
 * files outgoing messages until their answer comes. receiveSdkDatagram picks a handler by message
 * type: a live message and a stored batch are unpacked, emitted and then confirmed with
 * kvSendReceipt, while an answer is matched against m_mapSendMsg. That map is the only state kept
 * between calls: requestSendMsgToUser fills it and onAnswer empties it. Text that is not JSON is
 * logged and dropped, yet its receipt still goes out.
 */
#include "Jurisline/Model/KVTransPipeMsgManager.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVDispatchCenter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Stored messages of this id carry a command envelope as their body.
constexpr int kEnvelopeMsgId = 20114;

} // namespace

QByteArray kvReceiptJson(int session)
{
    QJsonObject receipt;
    receipt.insert(QStringLiteral("nResultCode"), 0);
    receipt.insert(QStringLiteral("strResultDescribe"), QStringLiteral("OK"));
    receipt.insert(QStringLiteral("nMsgSessionID"), session);
    return QJsonDocument(receipt).toJson();
}

void kvSendReceipt(int msgType, int session)
{
    // The temporary byte array lives until the full call ends, so the pointer from constData()
    // holds for the length of the send.
    CKvPlayerSdk::instance()->SendNetworkMessageWithNoReply(msgType, currentPlaySession(),
                                                            kvReceiptJson(session).constData());
}

KVTransPipeMsgManager *KVTransPipeMsgManager::instance()
{
    static KVTransPipeMsgManager manager;
    return &manager;
}

KVTransPipeMsgManager::KVTransPipeMsgManager(QObject *parent) : QObject(parent)
{
    // Both types travel by value in this class's signals; a queued connection can copy them only
    // once they are registered under these names.
    qRegisterMetaType<KVSendMsgToUser>("KVSendMsgToUser");
    qRegisterMetaType<KVUserCommonMsgReq>("KVUserCommonMsgReq");
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVTransPipeMsgManager::receiveSdkDatagram);
}

KVTransPipeMsgManager::~KVTransPipeMsgManager() { disconnect(); }

void KVTransPipeMsgManager::requestSendMsgToUser(KVSendMsgToUser msg) { requestSendMsgToUser(msg, -1); }

void KVTransPipeMsgManager::requestSendMsgToUser(KVSendMsgToUser msg, int nSession)
{
    // The one-argument overload passes -1 and so always lands here; a caller's own number above 0
    // is kept.
    if (nSession <= 0)
        nSession = currentPlaySession();
    // Filed before the send, so the entry is there whenever the answer arrives. A second message
    // under the same number replaces the first.
    m_mapSendMsg[nSession] = msg;
    QByteArray json;
    msg.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kMsgToUser, msg.nMsgSessionID, json.constData());
}

void KVTransPipeMsgManager::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    switch (nMsgType) {
    case KVSdkMsg::kMsgToUser:
        onMessage(datagram);
        break;
    case KVSdkMsg::kMsgToUserAnswer:
    case KVSdkMsg::kMsgToUsersAnswer:
        onAnswer(nSession, datagram);
        break;
    case KVSdkMsg::kStoredMsgs:
        onStoredBatch(datagram);
        break;
    default:
        break;
    }
}

void KVTransPipeMsgManager::onMessage(const QByteArray &datagram)
{
    const KVSendMsgToUser message(datagram);
    QJsonParseError error;
    const QJsonDocument inner = QJsonDocument::fromJson(message.strMsg.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        KV_LOG(KV_LOG_ERROR, "Parse user cmd content message error:%s", error.errorString().toUtf8().constData());
    } else {
        KVUserCommonMsgReq request;
        request.read(inner.object());
        // A date in another form gives an invalid QDateTime; the request is emitted all the same.
        request.time = QDateTime::fromString(message.strDateTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Set after read(), so the sender is the one the pipe message names, whatever the inner
        // text held.
        request.strSenderDomainCode = message.strUserDomainCode;
        request.strSenderUserID = message.strUserID;
        emit transPipeMsgReceived(request);
    }
    // Outside the branch on purpose of order: slots connected directly have run by now, and a text
    // that did not parse is confirmed too.
    kvSendReceipt(KVSdkMsg::kMsgToUserAnswer, message.nMsgSessionID);
}

void KVTransPipeMsgManager::onAnswer(int nSession, const QByteArray &datagram)
{
    // An answer under a number not on file, such as a second answer to the same message, ends here
    // without a signal.
    const auto pending = m_mapSendMsg.constFind(nSession);
    if (pending == m_mapSendMsg.cend())
        return;
    const KVCommonResponse answer(datagram);
    if (answer.nResultCode != 0)
        KV_LOG(KV_LOG_ERROR, "send user message failed(%s)...", answer.strResultDescribe.toUtf8().constData());
    // A copy, not a reference: the remove below destroys the map's entry, and the signal still
    // needs the message. A refused message leaves the map as well, with its result code in the
    // signal.
    const KVSendMsgToUser sent = *pending;
    // Off the map before the signal: a slot may send again under the same number.
    m_mapSendMsg.remove(nSession);
    emit sendMsgToUserResult(answer.nResultCode, sent, nSession);
}

void KVTransPipeMsgManager::onStoredBatch(const QByteArray &datagram)
{
    const KVSendMsgToUser batch(datagram);
    for (const KVSendMsgItem &stored : batch.listMsg) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(stored.strMsg.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            KV_LOG(KV_LOG_ERROR, "Parse user cmd content message error:%s", error.errorString().toUtf8().constData());
            // One bad item is skipped and the rest of the batch goes on.
            continue;
        }
        const QJsonObject top = doc.object();
        const QJsonValue idValue = top.value(QLatin1String("msgID"));
        // The id may come as text or number: "20114" and 20114 both select the envelope branch,
        // while a missing id stays 0 and goes out as an offline message.
        int msgId = 0;
        if (idValue.isString())
            msgId = idValue.toString().toInt(); // 0 when not a decimal number
        else if (idValue.isDouble())
            msgId = idValue.toInt();
        QString body;
        const QJsonValue bodyObject = top.value(QLatin1String("msgbody"));
        if (bodyObject.isObject()) {
            const QJsonValue text = bodyObject.toObject().value(QLatin1String("strMsgbody"));
            if (text.isString())
                body = text.toString();
        }
        if (msgId != kEnvelopeMsgId) {
            emit offlineMsgReceived(msgId, body);
            continue;
        }
        const QJsonDocument envelope = QJsonDocument::fromJson(body.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            KV_LOG(KV_LOG_ERROR, "Parse user cmd content message error:%s", error.errorString().toUtf8().constData());
            continue;
        }
        KVUserCommonMsgReq request;
        request.read(envelope.object());
        // Stored items are emitted with the batch's sender, not one of their own. Unlike
        // onMessage, nothing here sets request.time, so it stays as read() left it.
        request.strSenderDomainCode = batch.strUserDomainCode;
        request.strSenderUserID = batch.strUserID;
        emit transPipeMsgReceived(request);
    }
    // One receipt for the whole batch, sent even when items were skipped or the list was empty.
    kvSendReceipt(KVSdkMsg::kStoredMsgsReceipt, batch.nMsgSessionID);
}
