// The records of the SDK's notices and results over arbitrary texts: the connection state, the
// alarm with its linkages and extensions, the recording notice, the play, capture and download
// results, voice activity, stream state, recording sizes, a meeting's recording list and the
// crypto module's answers. Nothing crashes; the alarm's lists and the recording list stay within
// their caps; copies carry every field; both crypto answers read alike.
#include <QByteArray>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/SDK/KVAlarmNotify.h"
#include "Jurisline/Model/SDK/KVConnectStatusNotify.h"
#include "Jurisline/Model/SDK/KVEncryptInfo.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "Jurisline/Model/SDK/KVRecordNotify.h"
#include "Jurisline/Model/SDK/KVSdkText.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK here: a sink that formats and drops the line,
// so every format is checked against its values.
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

// The device records beside the stream address ask the SDK for microphones; the base of the
// replies asks for session numbers. Neither is reached by these readers.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));

    const KVConnectStatusNotify connect(text);
    (void)connect;

    const KVAlarmNotify alarm(text);
    check(alarm.alarmParamLinkageList.size() <= kKVSdkListMaxElements);
    check(alarm.alarmParamExtList.size() <= kKVSdkListMaxElements);
    for (const KVAlarmLinkage &linkage : alarm.alarmParamLinkageList) {
        const KVAlarmLinkage copy(linkage);
        check(copy.m_amcFiveMetaCode.key() == linkage.m_amcFiveMetaCode.key());
    }
    const KVDeviceRecordNotify record(text);
    record.serviceUrl.key();

    const KVPlayerPlayRsp play(text);
    KVStopPlayerPlayRsp stop;
    stop.parse(text);
    const KVStartCaptureRsp capture(text);
    const KVPlayerMediaInfoRsp media(text);
    KVPlayerMediaInfoRsp mediaCopy(media);
    mediaCopy = media;
    check(mediaCopy.m_strStreamTip == media.m_strStreamTip);
    const KVGetRecordTotalSizeRsp sizes(text);
    (void)sizes;
    const KVDownloadSizeNotify download(text);
    const KVAudioVadNotify vad(text);
    KVPlayerStreamNotify stream;
    stream.parse(text);
    const KVPlayerTotalTime total(text);
    const KVPlayerPlayTime position(text);

    const KVMeetingRecordRsp records(text);
    check(records.playbackUrlInfoList.size() <= kKVSdkListMaxElements);
    int spans = 0;
    for (const PlaybackMeetingUrlInfo &entry : records.playbackUrlInfoList) {
        check(entry.playbackTimeInfo.size() <= kKVSdkListMaxElements);
        spans += entry.playbackTimeInfo.size();
        const PlaybackMeetingUrlInfo copy(entry);
        check(copy.nRecordID == entry.nRecordID && copy.playbackTimeInfo.size() == entry.playbackTimeInfo.size());
    }
    check(spans <= kKVMeetingRecordMaxSpans);

    const KVCmInitResponse init(text);
    const KVCmUnInitResponse uninit(text);
    check(init.m_strUserId == uninit.m_strUserId);
    check(init.nResultCode == uninit.nResultCode);
    (void)capture;
    (void)download;
    (void)vad;
    (void)total;
    (void)position;
    return 0;
}
