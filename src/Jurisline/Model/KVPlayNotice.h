// KVPlayNotice: what the play panels and the meeting players read of the SDK's play answers
// (45005 start, 45011 stop), a recorded play's position (45016) and time range (45017), the
// start-capture answer (45013), voice activity (45070) and the stream state of a play (45400). Each message type is read by its record of
// Model/SDK/KVPlayerInfo.h (its keys, initial values, text cap and ERROR line), of which the
// notice keeps the fields the tiles use; other types read nothing.
//
// Every tile receives every message from the dispatch centre, all with the same shared buffer;
// the last text read is kept with its fields, so a text is read once however many tiles look at
// it. GUI thread only.
#ifndef JURISLINE_MODEL_KVPLAYNOTICE_H_
#define JURISLINE_MODEL_KVPLAYNOTICE_H_

#include <QByteArray>
#include <QString>

struct KVPlayNotice {
    // 45005, 45011 "m_nCode"; 45013 "m_nResultCode".
    int nResultCode = -1;
    // 45005, 45011 "m_strResult"; 45013 "m_strResultDsc".
    QString strResult;
    // 45005, 45011, 45016, 45017 "m_nServiceSessionID"; 45070 "m_nSessionId" (-1: the own
    // capture); 45400 "m_nSessionID".
    int nSession = 0;
    // 45016 "m_nPlayTime" (seconds); 45017 "m_nStartTime", "m_nEndTime".
    int nPlayTime = 0;
    int nStartTime = 0;
    int nEndTime = 0;
    // 45013: "m_nMediaFlag" (its two low bits are used) and "m_nCaptureScmID".
    int nMediaFlag = 0;
    int nCaptureScmID = 1;
    // 45070 "m_nVadActivity".
    int nVadActivity = 0;
    // 45400 "m_nAudioStat", "m_nVideoStat": 1 when the play carries that medium.
    int nAudioStat = 0;
    int nVideoStat = 0;
};

// The fields of a message of the given type. A text that is not JSON, or is longer than
// kKVSdkTextMaxBytes, logs the record's ERROR line and gives the initial values. The result
// stays valid until the next call.
const KVPlayNotice &kvReadPlayNotice(int nMsgType, const QByteArray &datagram);

#endif // JURISLINE_MODEL_KVPLAYNOTICE_H_
