// Page messages through the client's envelope reader and every record read from a page
// message's text: nothing crashes whatever the bytes, an envelope read whole carries its code and
// text, and the lenient readers keep their defaults for keys that are absent.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/Model/KVParseInterface.h"
#include "Jurisline/Model/KVWebEnvelope.h"
#include "Jurisline/Model/KVWebMeetingMsg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the records need of the SDK here: a sink that drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
int currentPlaySession()
{
    return 1;
}

// Qt 5.15's JSON parser itself loses a few blocks on some malformed texts.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void readMeetingRecords(const QJsonObject &o)
{
    KVWebStartMeeting start;
    start.parse(o);
    start.parse(o);
    KVWebJoinMeeting join;
    join.parse(o);
    KVWebMeetingWindowInfoRsp layout;
    layout.parse(o);
    layout.parse(o);
    KVWebMeetingRecordPlay play;
    play.parse(o);
    KVWebMeetingWatchPlay watch;
    watch.parse(o);
    KVWebOpenMeetingRecordWnd wnd;
    wnd.parse(o);
    KVWebMeetingRecordDownload download;
    download.parse(o);
    KVWebMeetingNewWatchPlay newWatch;
    newWatch.parse(o);
    if (!o.contains(QLatin1String("userList")) && (!start.lstUser.isEmpty() || !join.lstUser.isEmpty()))
        std::abort();
    if (!o.contains(QLatin1String("style")) && (layout.nWidth != 0 || layout.nRightWinShow != 0))
        std::abort();
    if (!o.contains(QLatin1String("meetName")) && !start.strMeetName.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));

    KVPageEnvelope env;
    if (kvReadPageEnvelope(text, env) == KVEnvelopeResult::Ok) {
        const QJsonObject top = QJsonDocument::fromJson(text).object();
        if (!top.value(QLatin1String("msg")).isString() || !top.value(QLatin1String("req")).isDouble())
            std::abort();
        if (kvPageEnvelopeWantsAck(env) && (env.sessionID == -1 || env.req == 100600 || env.req == 100601))
            std::abort();
        // The acknowledgement always goes out as one JSON object the page script may run.
        if (kvClientEnvelopeScript(kvAckEnvelope(env.req, env.sessionID, 1)).isEmpty())
            std::abort();
        QJsonObject payload;
        QString error;
        if (kvParsePageText(env.msg.toUtf8(), payload, error))
            readMeetingRecords(payload);
    }
    // A client text becomes a script only when it is one JSON object.
    const QString clientText = QString::fromUtf8(text);
    const QByteArray script = kvClientEnvelopeScript(clientText);
    if (!script.isEmpty() && !QJsonDocument::fromJson(clientText.toUtf8()).isObject())
        std::abort();

    KVLoginJsToCsParse login(text);
    KVNetTestJsToCsParse net(text);
    KVWndSizeJsToCsParse wnd(text);
    KVClientUpdateJsToCsParse update(text);
    if (login.bValid != net.bValid || net.bValid != wnd.bValid || wnd.bValid != update.bValid)
        std::abort();
    if (!login.bValid && (!login.strUserCode.isEmpty() || login.nQelPort != 0 || wnd.nWinType != 0))
        std::abort();
    if (login.bValid) {
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        if (!o.contains(QLatin1String("user")) && !login.strUserCode.isEmpty())
            std::abort();
        readMeetingRecords(o);
    }
    return 0;
}
