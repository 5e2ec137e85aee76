// The SDK's answers and notices about plays, captures and downloads, each read from its JSON
// text: the answers to start play (45005), stop play (45011) and start capture (45013), a play's
// media statistics (45003), the data sizes of recordings (4634), a download's byte count (45052),
// voice activity (45070), a play's stream state (45400), and a recorded play's time range
// (45017) and position (45016).
//
// Reading is lenient: a key is read only when present with its JSON kind (a number as an
// integer, 0 when not whole or out of range), else its field keeps its value, silently. Text
// that is not JSON gives one ERROR line and leaves every field as it was; a top level that is
// not an object reads nothing. The answers on KVCommonResponse keep their result in its code and
// description only. Built on the stack of a datagram handler and dropped there (KVPlayerMediaInfoRsp
// is kept, copied; the meeting tiles' reader keeps one record of each of the types it reads and
// resets it by copying an empty one, see Model/KVPlayNotice.cpp). GUI thread only.
#ifndef JURISLINE_MODEL_SDK_KVPLAYERINFO_H_
#define JURISLINE_MODEL_SDK_KVPLAYERINFO_H_

#include "Jurisline/Model/KVCommon.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class KVPlayerPlayRsp : public KVCommonResponse {
    Q_OBJECT
public:
    // Built empty (its initial values), or from a text.
    explicit KVPlayerPlayRsp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVPlayerPlayRsp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    int m_nServiceSessionID = 0;
    // True exactly for the number 1.
    bool m_nEncrypt = false;
};

class KVStopPlayerPlayRsp : public KVCommonResponse {
    Q_OBJECT
public:
    // Built empty: the receiver calls parse.
    explicit KVStopPlayerPlayRsp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    int m_nServiceSessionID = 0;
};

class KVStartCaptureRsp : public KVCommonResponse {
    Q_OBJECT
public:
    // Built empty (its initial values), or from a text.
    explicit KVStartCaptureRsp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVStartCaptureRsp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    // The capture's session.
    int m_nSeqNo = -1;
    int m_nNeedDispatch = -1;
    // The receivers keep its two low bits.
    int m_nMediaFlag = 0;
    int m_nCaptureScmID = 1;
};

class KVPlayerMediaInfoRsp : public QObject {
    Q_OBJECT
public:
    explicit KVPlayerMediaInfoRsp(const QByteArray &json, QObject *parent = nullptr);
    // The thirteen fields, never the parent.
    KVPlayerMediaInfoRsp(const KVPlayerMediaInfoRsp &other);
    KVPlayerMediaInfoRsp &operator=(const KVPlayerMediaInfoRsp &other);
    void parse(const QByteArray &json);

    int m_nServiceSessionID = 0;
    int m_nBitRate = 0;
    int m_nFrameRate = 0;
    int m_nLostPacketNum = 0;
    float m_fLostPacketRate = 0;
    int m_nVideoWidth = 0;
    int m_nVideoHeight = 0;
    QString m_strVideoType;
    QString m_strAudioType;
    int m_nASample = 0;
    int m_nChannels = 0;
    float m_fTotalFlow = 0;
    QString m_strStreamTip;
};

struct KVRecordSizeItem {
    QString strDomainCode;
    int unRecordID = 0;
    // The wire's unsigned 32-bit size: 4 GiB - 1 at most, so never read as an int.
    qint64 unDataSize = 0;
};

class KVGetRecordTotalSizeRsp : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVGetRecordTotalSizeRsp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    // One item per element of "lstRecordSize", in its order.
    QList<KVRecordSizeItem> lstRecordSize;
};

class KVDownloadSizeNotify : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVDownloadSizeNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    // The download's play session.
    int m_nSessionID = 0;
    // The wire's unsigned 32-bit count of bytes since the previous notice.
    qint64 m_receivedByte = 0;
};

class KVAudioVadNotify : public QObject {
    Q_OBJECT
public:
    // Built empty (its initial values), or from a text.
    explicit KVAudioVadNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVAudioVadNotify(const QByteArray &json, QObject *parent = nullptr);
    // The two fields, never the parent.
    KVAudioVadNotify(const KVAudioVadNotify &other) : QObject(nullptr) { *this = other; }
    KVAudioVadNotify &operator=(const KVAudioVadNotify &other)
    {
        m_nSessionId = other.m_nSessionId;
        m_nVadActivity = other.m_nVadActivity;
        return *this;
    }
    void parse(const QByteArray &json);

    // -1 for the client's own capture, else the play session.
    int m_nSessionId = 0;
    int m_nVadActivity = 0;
};

class KVPlayerStreamNotify : public QObject {
    Q_OBJECT
public:
    // Built empty: the receiver calls parse.
    explicit KVPlayerStreamNotify(QObject *parent = nullptr) : QObject(parent) {}
    // The three fields, never the parent.
    KVPlayerStreamNotify(const KVPlayerStreamNotify &other) : QObject(nullptr) { *this = other; }
    KVPlayerStreamNotify &operator=(const KVPlayerStreamNotify &other)
    {
        m_nSessionID = other.m_nSessionID;
        m_nAudioStat = other.m_nAudioStat;
        m_nVideoStat = other.m_nVideoStat;
        return *this;
    }
    void parse(const QByteArray &json);

    int m_nSessionID = 0;
    // 1 when the session carries audio, video.
    int m_nAudioStat = 0;
    int m_nVideoStat = 0;
};

class KVPlayerTotalTime : public QObject {
    Q_OBJECT
public:
    explicit KVPlayerTotalTime(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVPlayerTotalTime(const QByteArray &json, QObject *parent = nullptr);
    KVPlayerTotalTime &operator=(const KVPlayerTotalTime &other)
    {
        m_nServiceSessionID = other.m_nServiceSessionID;
        m_nStartTime = other.m_nStartTime;
        m_nEndTime = other.m_nEndTime;
        return *this;
    }
    void parse(const QByteArray &json);

    int m_nServiceSessionID = -1;
    int m_nStartTime = 0;
    int m_nEndTime = 0;
};

class KVPlayerPlayTime : public QObject {
    Q_OBJECT
public:
    explicit KVPlayerPlayTime(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVPlayerPlayTime(const QByteArray &json, QObject *parent = nullptr);
    KVPlayerPlayTime &operator=(const KVPlayerPlayTime &other)
    {
        m_nServiceSessionID = other.m_nServiceSessionID;
        m_nPlayTime = other.m_nPlayTime;
        m_bVideoTime = other.m_bVideoTime;
        return *this;
    }
    void parse(const QByteArray &json);

    int m_nServiceSessionID = -1;
    int m_nPlayTime = 0;
    bool m_bVideoTime = false;
};

#endif // JURISLINE_MODEL_SDK_KVPLAYERINFO_H_
