// The client's stored media settings, one process-wide object per table group of the shared file
// (KVLocalDatabase): the own video source and the meeting options (T_VIDEO_SOURCE_CONFIG), the
// microphone and audio switches (T_AUDIO_SOURCE_CONFIG), the play options (T_PLAY_PARAM_CONFIG,
// T_AECM_CONFIG) and the crypto module (T_SECRET_CONFIG_V1).
//
// Each object loads its rows at its first use once the shared file is open (every row in order,
// columns by position, the last row winning) and never again; a setter changes memory only, and
// save writes the whole row as a delete and an insert in one transaction, every value bound, so
// a failed insert keeps the stored row. The video and audio objects re-select a camera and a
// microphone the SDK lists when the stored one is missing, and push the IP camera and capture
// properties 1 (QoS) and 7 (orientation) to the SDK. The crypto object follows the SDK's crypto
// module start and stop replies (45427, 45429); a failed start keeps the user's choice, so the
// next capture still asks for encryption. No password of the crypto module is kept.
//
// GUI thread only; the objects live until the process ends. reloadForTest loads again (tests
// only).
#ifndef JURISLINE_MODEL_KVSOURCECONFIG_H_
#define JURISLINE_MODEL_KVSOURCECONFIG_H_

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class KVDeviceChannelInfo;
struct CCapParameters;

class KVVideoSourceInfo : public QObject {
    Q_OBJECT
public:
    static KVVideoSourceInfo *instance();
    void reloadForTest();

    // 0 a local camera, 1 the screen, 2 an IP camera.
    int videoSourceType() const { return m_nVideoSourceType; }
    void setVideoSourceType(int type) { m_nVideoSourceType = type; }
    // A camera: its SDK device id as decimal text; an IP camera: its reference.
    QString videoSourceValue() const { return m_strVideoSourceValue; }
    void setVideoSourceValue(const QString &value) { m_strVideoSourceValue = value; }
    int videoSourceCaptureLevel() const { return m_nCaptureLevel; }
    void setVideoSourceCaptureLevel(int level) { m_nCaptureLevel = level; }
    bool videoSourceQos() const { return m_bVideoSourceQos; }
    void setVideoSourceQos(bool on) { m_bVideoSourceQos = on; }
    int videoSourceBitrateLevel() const { return m_nBitrateLevel; }
    void setVideoSourceBitrateLevel(int level) { m_nBitrateLevel = level; }
    int videoSourceBitrate() const { return m_nBitrate; }
    void setVideoSourceBitrate(int bitrate) { m_nBitrate = bitrate; }
    // Capture property 7, as the SDK reads it.
    int videoOrientation() const { return m_nVideoOrientation; }
    void setVideoOrientation(int orientation) { m_nVideoOrientation = orientation; }
    int dualStream() const { return m_nDualStream; }
    void setDualStream(int on) { m_nDualStream = on; }
    // Players on further screens; 0 keeps the meeting on one screen.
    int multiScreen() const { return m_nMultiScreen; }
    void setMultiScreen(int on) { m_nMultiScreen = on; }
    // Non-zero: an invitation is accepted as soon as its notice shows, unless a hearing runs.
    int autoAcceptMeeting() const { return m_nAutoAcceptMeeting; }
    void setAutoAcceptMeeting(int on) { m_nAutoAcceptMeeting = on; }
    bool waterMask() const { return m_bWaterMask; }
    void setWaterMask(bool on) { m_bWaterMask = on; }
    // Whether plays may ask the server for a transcoded stream.
    bool playTranscoding() const { return m_bPlayTranscoding; }
    void setPlayTranscoding(bool on) { m_bPlayTranscoding = on; }
    // The meeting control bar hidden (no height kept for it in the meeting grid).
    bool isHideDisplayMeetingControl() const { return m_bHideMeetingControl; }
    void setHideDisplayMeetingControl(bool on) { m_bHideMeetingControl = on; }
    // Set once the device check passed: a start then skips the check.
    bool isAutoMeetingCheck() const { return m_bAutoMeetingCheck; }
    void setAutoMeetingCheck(bool on) { m_bAutoMeetingCheck = on; }
    bool isAudioPreview() const { return m_bAudioPreview; }
    void setAudioPreview(bool on) { m_bAudioPreview = on; }
    QString court() const { return m_strCourt; }
    void setCourt(const QString &court) { m_strCourt = court; }
    QString courtRoom() const { return m_strCourtRoom; }
    void setCourtRoom(const QString &room) { m_strCourtRoom = room; }
    // For the current meeting only, never stored; it counts only while the source is an IP
    // camera.
    bool sessionSourceFlag() const { return m_bSessionSourceFlag && m_nVideoSourceType == 2; }
    void setSessionSourceFlag(bool on) { m_bSessionSourceFlag = on; }

    // Writes the row, then applies the IP camera and capture properties 1 and 7 to the SDK; 0.
    int save();
    // A camera: the SDK lists the stored camera id; the screen: always; an IP camera: a
    // reference is stored; any other type: none.
    bool hasVideoSource() const;
    // Applies the source to the SDK again: the IP camera in use (none unless the source is one);
    // for a camera, the stored one when the SDK still lists it, else the first listed (an empty
    // or unreadable list keeps the stored id); the capture's QoS switch (property 1).
    void refreshCameraList();

private:
    KVVideoSourceInfo();
    void setDefaults();
    void loadOnce();
    void load();

    bool m_bLoaded = false;
    // The stored fields, given their defaults by setDefaults.
    int m_nVideoSourceType;
    QString m_strVideoSourceValue;
    int m_nCaptureLevel;
    bool m_bVideoSourceQos;
    int m_nBitrateLevel;
    int m_nBitrate;
    int m_nVideoOrientation;
    int m_nDualStream;
    int m_nMultiScreen;
    int m_nAutoAcceptMeeting;
    bool m_bWaterMask;
    bool m_bPlayTranscoding;
    bool m_bHideMeetingControl;
    bool m_bAutoMeetingCheck;
    bool m_bAudioPreview;
    QString m_strCourt;
    QString m_strCourtRoom;
    bool m_bSessionSourceFlag = false;
};

class KVAudioSourceInfo : public QObject {
    Q_OBJECT
public:
    static KVAudioSourceInfo *instance();
    void reloadForTest();

    // The SDK id of the chosen microphone (found again by name at every load, not stored).
    int micID() const { return m_nMicID; }
    void setMicID(int id) { m_nMicID = id; }
    // The chosen microphone's name, as the SDK lists it.
    QString audioSourceValue() const { return m_strAudioSourceValue; }
    void setAudioSourceValue(const QString &name) { m_strAudioSourceValue = name; }
    int usePttShortcut() const { return m_nUsePttShortcut; }
    // One of pttShortcutKeys(), or "".
    QString pttShortcutKey() const { return m_strPttShortcutKey; }
    // "Ctrl+0" to "Ctrl+9", then "Ctrl+A" to "Ctrl+Z".
    const QStringList &pttShortcutKeys() const { return m_pttShortcutKeys; }
    int audioEncoder() const { return m_nAudioEncoder; }
    void setAudioEncoder(int encoder) { m_nAudioEncoder = encoder; }
    bool enableAGC() const { return m_bEnableAGC; }
    void setEnableAGC(bool on) { m_bEnableAGC = on; }
    bool enableNS() const { return m_bEnableNS; }
    void setEnableNS(bool on) { m_bEnableNS = on; }
    // The SDK index of the chosen loudspeaker.
    int audioDeviceIndex() const { return m_nAudioDeviceIndex; }
    void setAudioDeviceIndex(int index) { m_nAudioDeviceIndex = index; }

    // Writes the row; 0.
    int save();

private:
    KVAudioSourceInfo();
    void setDefaults();
    void loadOnce();
    void load();

    bool m_bLoaded = false;
    QStringList m_pttShortcutKeys;
    // The stored fields, given their defaults by setDefaults (micID is found by name).
    int m_nMicID;
    QString m_strAudioSourceValue;
    int m_nUsePttShortcut;
    QString m_strPttShortcutKey;
    int m_nAudioEncoder;
    bool m_bEnableAGC;
    bool m_bEnableNS;
    int m_nAudioDeviceIndex;
};

class KVPlayParamConfigInfo : public QObject {
    Q_OBJECT
public:
    static KVPlayParamConfigInfo *instance();
    void reloadForTest();

    // The transport the client uses, whatever is stored.
    int fixedPlayMode() const { return 2; }
    // Stored and signalled, never read back (fixedPlayMode is).
    void setTransportType(int type);
    // How a play fills its window, handed to the SDK as it is stored.
    int stretchType() const { return m_nStretchType; }
    void setStretchType(int type) { m_nStretchType = type; }
    int streamType() const { return m_nStreamType; }
    void setStreamType(int type) { m_nStreamType = type; }
    // The stream index played for a channel: a choice made for it in this run, else StreamType.
    int streamTypeFor(const KVDeviceChannelInfo &channel) const;
    void setChannelStreamType(const KVDeviceChannelInfo &channel, int type);
    void clearChannelStreamTypes() { m_channelStreamTypes.clear(); }
    int startTranscodeNum() const { return m_nStartTranscodeNum; }
    void setStartTranscodeNum(int count);
    // Seconds; 10 for a stored 0.
    int autoPatrolInterval() const { return m_nAutoPatrolInterval == 0 ? 10 : m_nAutoPatrolInterval; }
    void setAutoPatrolInterval(int seconds) { m_nAutoPatrolInterval = seconds; }
    // The echo-cancellation switch of the plays.
    bool aecmEnable() const { return m_bAecmEnable; }
    void setAecmEnable(bool on);

    // Writes both tables; 0.
    int save();

signals:
    void defaultTsChanged(int type);
    void defaultStrechChanged(int type);
    void defaultStreamChanged(int type);
    void aecmKeyChanged(bool on);
    void defaultStartTransNumChanged(int count);

private:
    KVPlayParamConfigInfo();
    void setDefaults();
    void loadOnce();
    void load();

    bool m_bLoaded = false;
    // The stored fields, given their defaults by setDefaults.
    int m_nTransportType;
    int m_nStretchType;
    int m_nStreamType;
    int m_nStartTranscodeNum;
    int m_nAutoPatrolInterval;
    bool m_bAecmEnable;
    // By the channel's "domain-device-channel" text; never stored.
    QMap<QString, int> m_channelStreamTypes;
};

class KVSecretSourceConfig : public QObject {
    Q_OBJECT
public:
    static KVSecretSourceConfig *instance();
    void reloadForTest();

    // 0: the crypto module is off.
    int secretType() const { return m_nSecretType; }
    void setSecretType(int type) { m_nSecretType = type; }
    QString clientDCMIPAddress() const { return m_strClientDCMIPAddress; }
    int clientDCMPort() const { return m_nClientDCMPort; }
    QString clientDCMAccount() const { return m_strClientDCMAccount; }
    QString tfCardPath() const { return m_strTFCardPath; }

    // Writes the row; the two password columns are written empty.
    void save();

signals:
    void initCmResult(bool bResult);
    void uninitCmResult(bool bResult);

public slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    KVSecretSourceConfig();
    void setDefaults();
    void loadOnce();
    void load();

    bool m_bLoaded = false;
    // The stored fields, given their defaults by setDefaults.
    int m_nSecretType;
    QString m_strClientDCMIPAddress;
    int m_nClientDCMPort;
    QString m_strClientDCMAccount;
    QString m_strTFCardPath;
};

// The SDK's camera capture defaults for a quality level of the video settings: levels 0 to 3 are
// the SDK's own records; 4 ("2K") and 5 ("4K"), which the SDK does not define, are level 0's record
// at 2048 x 1080 and 4096 kbit/s or 3840 x 2160 and 10240 kbit/s, on the capture and both layers.
// Any other level is the SDK's nearest record. None carries the SDK's placeholder overlay text.
CCapParameters kvCameraCaptureDefaults(int level);

#endif // JURISLINE_MODEL_KVSOURCECONFIG_H_
