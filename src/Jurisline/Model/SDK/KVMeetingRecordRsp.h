// KVMeetingRecordRsp: the server's list of a meeting's recordings (SDK message 423, the answer
// to GetMeetingRecord): the result, and per recording its id, playback address, start offset
// and the time spans it covers (PlaybackMeetingUrlInfo, PlaybackTimeInfo; held by value).
// Read from the JSON text at construction: a key missing or of another kind leaves its field at
// its initial value (so a missing "nResultCode" reads as the failure -1); text that is not JSON
// is logged once and leaves the reply empty. The recordings stop after kKVSdkListMaxElements,
// the spans of one recording too, and the spans of the whole reply after
// kKVMeetingRecordMaxSpans. GUI thread only.
#ifndef JURISLINE_MODEL_SDK_KVMEETINGRECORDRSP_H_
#define JURISLINE_MODEL_SDK_KVMEETINGRECORDRSP_H_

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// Spans of one reply beyond this are dropped: each is an object of its own.
constexpr int kKVMeetingRecordMaxSpans = 16 * 1024;

// One recorded span; the times as the server wrote them.
class PlaybackTimeInfo : public QObject {
    Q_OBJECT
public:
    explicit PlaybackTimeInfo(QObject *parent = nullptr) : QObject(parent) {}
    PlaybackTimeInfo(const PlaybackTimeInfo &other);
    PlaybackTimeInfo &operator=(const PlaybackTimeInfo &other);

    void parse(const QJsonObject &obj);

    QString strStartTime;
    QString strEndTime;
};

// One recording. Copies carry every field, the spans included.
class PlaybackMeetingUrlInfo : public QObject {
    Q_OBJECT
public:
    explicit PlaybackMeetingUrlInfo(QObject *parent = nullptr) : QObject(parent) {}
    PlaybackMeetingUrlInfo(const PlaybackMeetingUrlInfo &other);
    PlaybackMeetingUrlInfo &operator=(const PlaybackMeetingUrlInfo &other);

    // Reads at most maxSpans spans (the rest are counted in *dropped when given).
    void parse(const QJsonObject &obj, int maxSpans = 1024, int *dropped = nullptr);

    int nRecordID = 0;
    QString strPlaybackUrl;
    int nBeginOffset = 0;
    QList<PlaybackTimeInfo> playbackTimeInfo;
};

class KVMeetingRecordRsp : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingRecordRsp(const QByteArray &json, QObject *parent = nullptr);

    // 0 success.
    int nResultCode = -1;
    QString strResultDescribe;
    // From "recordUrlInfo"."playbackUrlInfoList", in the server's order.
    QList<PlaybackMeetingUrlInfo> playbackUrlInfoList;

private:
    void parse(const QByteArray &json);
};

#endif // JURISLINE_MODEL_SDK_KVMEETINGRECORDRSP_H_
