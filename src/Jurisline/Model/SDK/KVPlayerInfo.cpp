/*
 * Copies flat JSON objects into typed fields, one parse per message type. Each parse first gets
 * the top-level object or returns early, then reads key by key, so one bad key does not stop the
 * others. Constructors that take a text only forward to parse; the types built empty wait for the
 * receiver to call it. Since a missing key leaves its field alone, parsing twice into one object
 * mixes the old and new values unless the object is reset in between.
 */
#include "Jurisline/Model/SDK/KVPlayerInfo.h"

#include "Jurisline/Model/SDK/KVSdkText.h"

#include <QJsonArray>

namespace {

// Shortens the key lookups below. QLatin1String keeps only the pointer, so name must outlive the
// result, as the string literals passed here do.
QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

// A byte count the SDK writes as an unsigned 32-bit number: whole numbers from 0 to 2^32 - 1
// read as they are, any other number as 0; a missing key or another kind leaves out as it was.
void readUInt32(const QJsonObject &obj, QLatin1String name, qint64 &out)
{
    const QJsonValue v = obj.value(name);
    if (!v.isDouble())
        return;
    const double d = v.toDouble();
    // The range tests come first because converting a double that qint64 cannot hold is undefined;
    // && stops before the cast. 4294967295 passes, while -1, 1.5 and 4294967296 give 0.
    const bool whole = d >= 0.0 && d <= 4294967295.0 && d == static_cast<double>(static_cast<qint64>(d));
    out = whole ? static_cast<qint64>(d) : 0;
}

} // namespace

KVPlayerPlayRsp::KVPlayerPlayRsp(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    // A virtual call made in a constructor does not reach a subclass's override; the qualified
    // name makes that plain.
    KVPlayerPlayRsp::parse(json);
}

void KVPlayerPlayRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse player play response");
    // The result's keys differ from message to message (m_nCode here, m_nResultCode for captures,
    // nResultCode for record sizes), so each parse maps its own names onto the same two inherited
    // fields.
    kvReadInt(top, key("m_nCode"), nResultCode);
    kvReadText(top, key("m_strResult"), strResultDescribe);
    kvReadInt(top, key("m_nServiceSessionID"), m_nServiceSessionID);
    // Read through a local so that a missing key leaves m_nEncrypt as it was; a 2, though not
    // zero, sets it to false.
    int encrypt = 0;
    if (kvReadInt(top, key("m_nEncrypt"), encrypt))
        m_nEncrypt = encrypt == 1;
}

void KVStopPlayerPlayRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse player stop play response");
    kvReadInt(top, key("m_nCode"), nResultCode);
    kvReadText(top, key("m_strResult"), strResultDescribe);
    kvReadInt(top, key("m_nServiceSessionID"), m_nServiceSessionID);
}

KVStartCaptureRsp::KVStartCaptureRsp(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVStartCaptureRsp::parse(json);
}

void KVStartCaptureRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse start capture  response");
    // The code and its description use other key names than the play answers above; the copied
    // names must match the wire exactly.
    kvReadInt(top, key("m_nResultCode"), nResultCode);
    kvReadText(top, key("m_strResultDsc"), strResultDescribe);
    kvReadInt(top, key("m_nSeqNo"), m_nSeqNo);
    kvReadInt(top, key("m_nNeedDispatch"), m_nNeedDispatch);
    kvReadInt(top, key("m_nMediaFlag"), m_nMediaFlag);
    kvReadInt(top, key("m_nCaptureScmID"), m_nCaptureScmID);
}

KVPlayerMediaInfoRsp::KVPlayerMediaInfoRsp(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

KVPlayerMediaInfoRsp::KVPlayerMediaInfoRsp(const KVPlayerMediaInfoRsp &other) : QObject(nullptr)
{
    *this = other;
}

// The copy constructor goes through here too, so a new field must be added to this list or copies
// will silently lack it. The parent stays that of the target.
KVPlayerMediaInfoRsp &KVPlayerMediaInfoRsp::operator=(const KVPlayerMediaInfoRsp &other)
{
    m_nServiceSessionID = other.m_nServiceSessionID;
    m_nBitRate = other.m_nBitRate;
    m_nFrameRate = other.m_nFrameRate;
    m_nLostPacketNum = other.m_nLostPacketNum;
    m_fLostPacketRate = other.m_fLostPacketRate;
    m_nVideoWidth = other.m_nVideoWidth;
    m_nVideoHeight = other.m_nVideoHeight;
    m_strVideoType = other.m_strVideoType;
    m_strAudioType = other.m_strAudioType;
    m_nASample = other.m_nASample;
    m_nChannels = other.m_nChannels;
    m_fTotalFlow = other.m_fTotalFlow;
    m_strStreamTip = other.m_strStreamTip;
    return *this;
}

void KVPlayerMediaInfoRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse MediaInfo  response");
    kvReadInt(top, key("m_nServiceSessionID"), m_nServiceSessionID);
    kvReadInt(top, key("m_nBitRate"), m_nBitRate);
    kvReadInt(top, key("m_nFrameRate"), m_nFrameRate);
    kvReadInt(top, key("m_nLostPacketNum"), m_nLostPacketNum);
    // kvReadFloat takes the value itself, not the object and a name; a missing key reaches it as
    // an undefined value.
    kvReadFloat(top.value(key("m_fLostPacketRate")), m_fLostPacketRate);
    kvReadInt(top, key("m_nVideoWidth"), m_nVideoWidth);
    kvReadInt(top, key("m_nVideoHeight"), m_nVideoHeight);
    kvReadText(top, key("m_strVideoType"), m_strVideoType);
    kvReadText(top, key("m_strAudioType"), m_strAudioType);
    kvReadInt(top, key("m_nASample"), m_nASample);
    kvReadInt(top, key("m_nChannels"), m_nChannels);
    kvReadFloat(top.value(key("m_fTotalFlow")), m_fTotalFlow);
    kvReadText(top, key("m_strStreamTip"), m_strStreamTip);
}

KVGetRecordTotalSizeRsp::KVGetRecordTotalSizeRsp(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVGetRecordTotalSizeRsp::parse(json);
}

void KVGetRecordTotalSizeRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse record total size response");
    kvReadInt(top, key("nResultCode"), nResultCode);
    kvReadText(top, key("strResultDescribe"), strResultDescribe);
    const QJsonValue list = top.value(key("lstRecordSize"));
    if (!list.isArray())
        return;
    // Plain records of a few bytes each: the text's cap bounds them.
    const QJsonArray array = list.toArray();
    // Items are appended to what the list already holds, so room is made for both: 2 held and 3
    // arriving reserve 5.
    lstRecordSize.reserve(lstRecordSize.size() + array.size());
    for (const QJsonValue &element : array) {
        const QJsonObject obj = element.toObject();
        // Starts from the defaults for each element, so one that is not an object still adds an
        // item, with empty text and zeros, and positions keep matching the array.
        KVRecordSizeItem item;
        kvReadText(obj, key("strDomainCode"), item.strDomainCode);
        kvReadInt(obj, key("unRecordID"), item.unRecordID);
        // Sizes above 2147483647 do not fit an int: 3000000000 is kept whole here.
        readUInt32(obj, key("unDataSize"), item.unDataSize);
        lstRecordSize.append(item);
    }
}

KVDownloadSizeNotify::KVDownloadSizeNotify(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVDownloadSizeNotify::parse(json);
}

void KVDownloadSizeNotify::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse download size notify response");
    // Only the session and the byte count are read; the inherited result fields keep their initial
    // values.
    kvReadInt(top, key("m_nSessionID"), m_nSessionID);
    readUInt32(top, key("m_receivedByte"), m_receivedByte);
}

KVAudioVadNotify::KVAudioVadNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVAudioVadNotify::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse audio vad notify");
    // JSON keys are case-sensitive: this message spells it m_nSessionId, the stream and download
    // notices m_nSessionID.
    kvReadInt(top, key("m_nSessionId"), m_nSessionId);
    kvReadInt(top, key("m_nVadActivity"), m_nVadActivity);
}

void KVPlayerStreamNotify::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse player notify stream status response");
    // The three reads are independent, so a notice that carries only the audio state leaves the
    // video state as it was.
    kvReadInt(top, key("m_nSessionID"), m_nSessionID);
    kvReadInt(top, key("m_nAudioStat"), m_nAudioStat);
    kvReadInt(top, key("m_nVideoStat"), m_nVideoStat);
}

KVPlayerTotalTime::KVPlayerTotalTime(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVPlayerTotalTime::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse player total time");
    // On a new object a missing session key leaves -1 here, not the 0 of the play answers.
    kvReadInt(top, key("m_nServiceSessionID"), m_nServiceSessionID);
    kvReadInt(top, key("m_nStartTime"), m_nStartTime);
    kvReadInt(top, key("m_nEndTime"), m_nEndTime);
}

KVPlayerPlayTime::KVPlayerPlayTime(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVPlayerPlayTime::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse player play time");
    // Session and position are read separately, so a position can be stored even when the session
    // key is missing.
    kvReadInt(top, key("m_nServiceSessionID"), m_nServiceSessionID);
    kvReadInt(top, key("m_nPlayTime"), m_nPlayTime);
    kvReadBool(top.value(key("m_bVideoTime")), m_bVideoTime);
}
