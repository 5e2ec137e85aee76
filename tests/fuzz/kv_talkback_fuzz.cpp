// The talk-back records and messages over arbitrary texts: every record's reader, the start
// reply and the HTTP list reply. Nothing crashes; list elements carry the reply's domain code;
// the participants by role are members of the list or the empty one.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/Model/HTTP_JSON/KVTalkBackListGet.h"
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK here: a sink that drops the line.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));

    KVTalkBackInfo info;
    info.parse(text);
    info.key();
    KVTalkBackInfo copy(info);
    check(copy.key() == info.key());

    KVTalkBackDetailInfo detail;
    detail.parse(text);
    check(detail.initiator().nUserRole == 0);
    check(detail.invitee().nUserRole != 0 || detail.invitee().strUserID.isEmpty());
    detail.key();

    const KVNotifyPeerUserOption peer(text);
    peer.key();
    const KVTalkbackNotifyUserSpeakSet speak(text);
    (void)speak;
    const KVStartTalkBackResponse start(text);
    (void)start;

    const KVTalkBackListGetResponse list(text);
    for (const KVTalkBackInfo &record : list.lstTalkbackInfo)
        check(record.strTalkbackDomainCode == list.strDomainCode);
    return 0;
}
