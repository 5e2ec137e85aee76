/*
 * Unpacks a nested reply in three levels: the reply reads its result and walks the recordings,
 * each recording reads its own fields and spans, and each span its two times. The reply holds one
 * span budget and hands what is left of it to the recordings in order, so early ones can use up
 * the share of later ones. Entries are built on the stack and copied into the lists.
 */
#include "Jurisline/Model/SDK/KVMeetingRecordRsp.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

#include <QJsonArray>

// QObject cannot be copied, so the copy starts without a parent and takes its fields through the
// assignment; QList needs this to hold spans by value.
PlaybackTimeInfo::PlaybackTimeInfo(const PlaybackTimeInfo &other) : QObject(nullptr)
{
    *this = other;
}

PlaybackTimeInfo &PlaybackTimeInfo::operator=(const PlaybackTimeInfo &other)
{
    strStartTime = other.strStartTime;
    strEndTime = other.strEndTime;
    return *this;
}

void PlaybackTimeInfo::parse(const QJsonObject &obj)
{
    kvReadText(obj, QLatin1String("strStartTime"), strStartTime);
    kvReadText(obj, QLatin1String("strEndTime"), strEndTime);
}

PlaybackMeetingUrlInfo::PlaybackMeetingUrlInfo(const PlaybackMeetingUrlInfo &other) : QObject(nullptr)
{
    *this = other;
}

PlaybackMeetingUrlInfo &PlaybackMeetingUrlInfo::operator=(const PlaybackMeetingUrlInfo &other)
{
    nRecordID = other.nRecordID;
    strPlaybackUrl = other.strPlaybackUrl;
    nBeginOffset = other.nBeginOffset;
    playbackTimeInfo = other.playbackTimeInfo;
    return *this;
}

void PlaybackMeetingUrlInfo::parse(const QJsonObject &obj, int maxSpans, int *dropped)
{
    kvReadText(obj, QLatin1String("strPlaybackUrl"), strPlaybackUrl);
    kvReadInt(obj, QLatin1String("nRecordID"), nRecordID);
    kvReadInt(obj, QLatin1String("nBeginOffset"), nBeginOffset);
    // Cleared before the array check, so a repeated parse without the key leaves no old spans.
    playbackTimeInfo.clear();
    const QJsonValue spans = obj.value(QLatin1String("playbackTimeInfo"));
    if (!spans.isArray())
        return;
    const QJsonArray array = spans.toArray();
    // The smallest limit wins: 10 spans with 4 left in the budget read 4 and add 6 to dropped.
    const int count = qBound(0, qMin(array.size(), kKVSdkListMaxElements), maxSpans);
    if (dropped)
        *dropped += array.size() - count;
    playbackTimeInfo.reserve(count);
    for (int i = 0; i < count; ++i) {
        PlaybackTimeInfo span;
        // An element that is not an object reads as an empty one: an empty span.
        span.parse(array.at(i).toObject());
        playbackTimeInfo.append(span);
    }
}

KVMeetingRecordRsp::KVMeetingRecordRsp(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVMeetingRecordRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse force KVMeetingRecordRsp get response");
    kvReadInt(top, QLatin1String("nResultCode"), nResultCode);
    kvReadText(top, QLatin1String("strResultDescribe"), strResultDescribe);
    playbackUrlInfoList.clear();
    const QJsonValue holder = top.value(QLatin1String("recordUrlInfo"));
    if (!holder.isObject())
        return;
    const QJsonValue list = holder.toObject().value(QLatin1String("playbackUrlInfoList"));
    if (!list.isArray())
        return;
    const QJsonArray array = list.toArray();
    const int count = qMin(array.size(), kKVSdkListMaxElements);
    int spansLeft = kKVMeetingRecordMaxSpans;
    int dropped = 0;
    playbackUrlInfoList.reserve(count);
    for (int i = 0; i < count; ++i) {
        PlaybackMeetingUrlInfo entry;
        entry.parse(array.at(i).toObject(), spansLeft, &dropped);
        // Cannot fall below 0, since parse reads at most what it is given; at 0, later recordings
        // are still listed, without spans.
        spansLeft -= entry.playbackTimeInfo.size();
        playbackUrlInfoList.append(entry);
    }
    // The dropped spans are those of recordings that were read, not of recordings past count.
    if (count < array.size() || dropped > 0)
        KV_LOG(KV_LOG_WARNING, "Meeting records: %d recordings, %d read; %d spans dropped", array.size(), count,
               dropped);
}
