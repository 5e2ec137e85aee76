// The play-message reader of the meeting tiles and play panels over arbitrary texts: the first byte picks the
// message type, the rest is the text. Nothing crashes; a type the reader does not know reads
// nothing; the same shared text read again, and a copy of it in its own buffer, give the same
// fields as the first reading (the reader keeps the last text it read).
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/Model/KVPlayNotice.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the reader needs of the SDK here: a sink that drops the line.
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

bool same(const KVPlayNotice &a, const KVPlayNotice &b)
{
    return a.nResultCode == b.nResultCode && a.strResult == b.strResult && a.nSession == b.nSession &&
           a.nMediaFlag == b.nMediaFlag && a.nCaptureScmID == b.nCaptureScmID && a.nVadActivity == b.nVadActivity &&
           a.nAudioStat == b.nAudioStat && a.nVideoStat == b.nVideoStat && a.nPlayTime == b.nPlayTime &&
           a.nStartTime == b.nStartTime && a.nEndTime == b.nEndTime;
}

const int kTypes[] = {45005, 45011, 45013, 45070, 45400, 45016, 45017, 45052};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const QByteArray text(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    const KVPlayNotice first = kvReadPlayNotice(type, text);
    const QByteArray shared = text;
    check(same(kvReadPlayNotice(type, shared), first));
    const QByteArray own(text.constData(), text.size());
    check(same(kvReadPlayNotice(type, own), first));
    if (type == 45052)
        check(same(first, KVPlayNotice()));
    if (type != 45016)
        check(first.nPlayTime == 0);
    if (type != 45017)
        check(first.nStartTime == 0 && first.nEndTime == 0);
    if (type != 45013)
        check(first.nMediaFlag == 0 && first.nCaptureScmID == 1);
    return 0;
}
