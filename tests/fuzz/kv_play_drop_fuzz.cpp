// What a play panel reads from others: the two drag payloads (a user, "UserData"; a channel,
// "IPCData") through their data-stream readers, and a received envelope through the check of a
// capture answer. The first byte picks the reader. Nothing crashes; a read that fails leaves the
// record as it was; a channel read holds at most the stream cap; a record read whole writes back
// to the same bytes it was read from (the user's unfilled text aside); the answer check accepts
// only a 1002 naming the awaited user, domain and number, sent by that same user.
#include <QByteArray>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Jurisline/Model/KVCaptureCommand.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK: a sink that formats and drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
}
std::string CKvPlayerSdk::GetMicList()
{
    return "{}";
}
int currentPlaySession()
{
    return 1;
}

// Qt 5.15's JSON parser itself loses a few blocks on some malformed texts (see kv_reply_fuzz).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

template <class Record>
QByteArray written(const Record &record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << record;
    return bytes;
}

void readUser(const QByteArray &bytes)
{
    QDataStream in(bytes);
    KVUserInfo user;
    user.strUserID = QStringLiteral("kept");
    in >> user;
    if (in.status() != QDataStream::Ok) {
        check(user.strUserID == QStringLiteral("kept"));
        return;
    }
    check(user.strPassword.isEmpty());
    const QByteArray back = written(user);
    check(back.size() <= bytes.size());
    // Read back from what was written, the record is the same.
    QDataStream again(back);
    KVUserInfo copy;
    again >> copy;
    check(again.status() == QDataStream::Ok && again.atEnd());
    check(written(copy) == back);
}

void readChannel(const QByteArray &bytes)
{
    QDataStream in(bytes);
    KVDeviceChannelInfo channel;
    channel.strChannelName = QStringLiteral("kept");
    in >> channel;
    if (in.status() != QDataStream::Ok) {
        check(channel.strChannelName == QStringLiteral("kept") && channel.streamList.isEmpty());
        return;
    }
    check(channel.streamList.size() <= int(kKVChannelMaxStreams));
    const QByteArray back = written(channel);
    // Doubles and texts go back as they came: the bytes read are what is written again.
    check(back == bytes.left(back.size()));
}

void checkAnswer(const QByteArray &text)
{
    KVUserCommonMsgReq envelope(text);
    // Half the inputs come from the addressed user.
    const bool fromBob = text.size() % 2 == 0;
    envelope.strSenderDomainCode = QStringLiteral("D1");
    envelope.strSenderUserID = fromBob ? QStringLiteral("bob") : QStringLiteral("eve");
    const KVCaptureAnswer verdict = kvCheckCaptureAnswer(envelope, QStringLiteral("D1"), QStringLiteral("bob"), 77);
    if (verdict != KVCaptureAnswer::Accepted)
        return;
    const QJsonObject &obj = envelope.envelope();
    check(fromBob);
    check(obj.value(QLatin1String("fromUserId")).toString() == QStringLiteral("bob"));
    check(obj.value(QLatin1String("fromUserDomain")).toString() == QStringLiteral("D1"));
    check(obj.value(QLatin1String("sessionID")).isString() &&
          obj.value(QLatin1String("sessionID")).toString().toInt() == 77);
    // Nobody answers a request that is not awaited.
    check(kvCheckCaptureAnswer(envelope, QStringLiteral("D1"), QStringLiteral("bob"), 0) != KVCaptureAnswer::Accepted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, static_cast<int>(size - 1));
    switch (data[0] % 3) {
    case 0:
        readUser(bytes);
        break;
    case 1:
        readChannel(bytes);
        break;
    default:
        checkAnswer(bytes);
        break;
    }
    return 0;
}
