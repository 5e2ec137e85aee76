// Stand-ins for the stored source settings the talk-back capture and the device popups read: the
// own video source, the microphone and audio switches, the play settings' fixed play mode and the
// crypto-module switch. They hold the in-memory defaults of the local tables and settable values;
// loading and saving come with the settings dialog. GUI thread only.
#ifndef JURISLINE_MODEL_KVSOURCECONFIG_H_
#define JURISLINE_MODEL_KVSOURCECONFIG_H_

#include <QMap>
#include <QString>

class KVDeviceChannelInfo;

class KVVideoSourceInfo {
public:
    static KVVideoSourceInfo *instance();

    // Whether plays may ask the server for a transcoded stream (off until set).
    bool playTranscoding() const { return m_bPlayTranscoding; }
    void setPlayTranscoding(bool on) { m_bPlayTranscoding = on; }

    // 0 a local camera, 1 the screen, 2 an IP camera.
    int videoSourceType() const { return m_nVideoSourceType; }
    void setVideoSourceType(int type) { m_nVideoSourceType = type; }
    // A camera: its SDK device id as decimal text.
    QString videoSourceValue() const { return m_strVideoSourceValue; }
    void setVideoSourceValue(const QString &value) { m_strVideoSourceValue = value; }
    int videoSourceCaptureLevel() const { return m_nCaptureLevel; }
    void setVideoSourceCaptureLevel(int level) { m_nCaptureLevel = level; }
    int videoSourceBitrateLevel() const { return m_nBitrateLevel; }
    void setVideoSourceBitrateLevel(int level) { m_nBitrateLevel = level; }
    int videoSourceBitrate() const { return m_nBitrate; }
    void setVideoSourceBitrate(int bitrate) { m_nBitrate = bitrate; }
    int dualStream() const { return m_nDualStream; }
    void setDualStream(int on) { m_nDualStream = on; }
    int videoOrientation() const { return m_nVideoOrientation; }
    void setVideoOrientation(int orientation) { m_nVideoOrientation = orientation; }
    bool videoSourceQos() const { return m_bVideoSourceQos; }
    void setVideoSourceQos(bool on) { m_bVideoSourceQos = on; }
    // The meeting control bar hidden (no height kept for it in the meeting grid).
    bool isHideDisplayMeetingControl() const { return m_bHideMeetingControl; }
    void setHideDisplayMeetingControl(bool on) { m_bHideMeetingControl = on; }
    // Players on further screens; off keeps the meeting on one screen.
    bool multiScreen() const { return m_bMultiScreen; }
    void setMultiScreen(bool on) { m_bMultiScreen = on; }
    // The logged-in user's name and number laid over the meeting grid (off until set).
    bool waterMask() const { return m_bWaterMask; }
    void setWaterMask(bool on) { m_bWaterMask = on; }
    // Set once the device check passed: a start then skips the check (off until set).
    bool isAutoMeetingCheck() const { return m_bAutoMeetingCheck; }
    void setAutoMeetingCheck(bool on) { m_bAutoMeetingCheck = on; }
    // For the current meeting only, never stored; it counts only while the source is an IP
    // camera.
    bool sessionSourceFlag() const { return m_bSessionSourceFlag && m_nVideoSourceType == 2; }
    void setSessionSourceFlag(bool on) { m_bSessionSourceFlag = on; }

    // A camera: the SDK lists the stored camera id; the screen: always; an IP camera: a device
    // key is stored; any other type: none.
    bool hasVideoSource() const;
    // Applies the source to the SDK again: the IP camera in use (none unless the source is one);
    // for a camera, the stored one when the SDK still lists it, else the first listed (an empty
    // or unreadable list keeps the stored id); the capture's QoS switch.
    void refreshCameraList();

private:
    KVVideoSourceInfo() = default;
    int m_nVideoSourceType = 0;
    bool m_bPlayTranscoding = false;
    QString m_strVideoSourceValue;
    int m_nCaptureLevel = 1;
    int m_nBitrateLevel = 1;
    int m_nBitrate = 1024;
    int m_nDualStream = 1;
    int m_nVideoOrientation = 0;
    bool m_bVideoSourceQos = true;
    bool m_bHideMeetingControl = false;
    bool m_bMultiScreen = true;
    bool m_bWaterMask = false;
    bool m_bAutoMeetingCheck = false;
    bool m_bSessionSourceFlag = false;
};

class KVAudioSourceInfo {
public:
    static KVAudioSourceInfo *instance();

    // The SDK id of the chosen microphone.
    int micID() const { return m_nMicID; }
    void setMicID(int id) { m_nMicID = id; }
    // The chosen microphone's name, as the SDK lists it (empty until chosen).
    QString audioSourceValue() const { return m_strAudioSourceValue; }
    void setAudioSourceValue(const QString &name) { m_strAudioSourceValue = name; }
    int audioEncoder() const { return m_nAudioEncoder; }
    void setAudioEncoder(int encoder) { m_nAudioEncoder = encoder; }
    bool enableAGC() const { return m_bEnableAGC; }
    void setEnableAGC(bool on) { m_bEnableAGC = on; }
    bool enableNS() const { return m_bEnableNS; }
    void setEnableNS(bool on) { m_bEnableNS = on; }
    // The SDK index of the chosen loudspeaker.
    int audioDeviceIndex() const { return m_nAudioDeviceIndex; }
    void setAudioDeviceIndex(int index) { m_nAudioDeviceIndex = index; }

private:
    KVAudioSourceInfo() = default;
    int m_nMicID = 0;
    QString m_strAudioSourceValue;
    int m_nAudioEncoder = 2;
    bool m_bEnableAGC = true;
    bool m_bEnableNS = true;
    int m_nAudioDeviceIndex = 0;
};

class KVPlayParamConfigInfo {
public:
    static KVPlayParamConfigInfo *instance();
    // The transport the client uses, whatever is stored.
    int fixedPlayMode() const { return 2; }
    // The stored echo-cancellation switch of the plays.
    bool aecmEnable() const { return m_bAecmEnable; }
    void setAecmEnable(bool on) { m_bAecmEnable = on; }
    // How a play fills its window, handed to the SDK as it is stored.
    int stretchType() const { return m_nStretchType; }
    void setStretchType(int type) { m_nStretchType = type; }
    // The stream index played for a channel: its own stored choice, else the default.
    int streamType() const { return m_nStreamType; }
    void setStreamType(int type) { m_nStreamType = type; }
    int streamTypeFor(const KVDeviceChannelInfo &channel) const;
    void setChannelStreamType(const KVDeviceChannelInfo &channel, int type);
    void clearChannelStreamTypes() { m_channelStreamTypes.clear(); }

private:
    KVPlayParamConfigInfo() = default;
    bool m_bAecmEnable = true;
    int m_nStretchType = 0;
    int m_nStreamType = 0;
    // By the channel's "domain-device-channel" text.
    QMap<QString, int> m_channelStreamTypes;
};

class KVSecretSourceConfig {
public:
    static KVSecretSourceConfig *instance();
    // 0: the crypto module is off.
    int secretType() const { return m_nSecretType; }
    void setSecretType(int type) { m_nSecretType = type; }

private:
    KVSecretSourceConfig() = default;
    int m_nSecretType = 0;
};

#endif // JURISLINE_MODEL_KVSOURCECONFIG_H_
