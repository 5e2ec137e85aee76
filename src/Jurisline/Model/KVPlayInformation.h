// KVPlayInformation: one play session a play panel is to start, either a stream of an IP-camera
// channel (play type 1) or a user's live stream (play type 2), with the SDK's play parameters
// already filled for it and the texts that recognise the session again. It only assembles data
// and calls no SDK operation. A plain value copied by its assignment (no parent is copied); GUI
// thread only, as the stored settings and the login context it reads.
#ifndef JURISLINE_MODEL_KVPLAYINFORMATION_H_
#define JURISLINE_MODEL_KVPLAYINFORMATION_H_

#include "qvf/message/qvf_sdk_params.h"

#include <QMetaType>
#include <QObject>
#include <QString>

class KVDeviceChannelInfo;
class KVUserInfo;

class KVPlayInformation : public QObject {
    Q_OBJECT
public:
    KVPlayInformation();
    KVPlayInformation(const KVPlayInformation &other);
    explicit KVPlayInformation(const KVDeviceChannelInfo &channel);
    explicit KVPlayInformation(const KVUserInfo &user);
    ~KVPlayInformation() override;

    KVPlayInformation &operator=(const KVPlayInformation &other);
    // Turns the record into the user's live stream; the two stream keys stay.
    void setUserInfo(const KVUserInfo &user);
    bool isValid() const { return m_bValid; }
    // Same play type, and: both empty; users of one domain with one token or one user id;
    // channels where either one's play key is one of the other's two stream keys.
    bool operator==(const KVPlayInformation &other) const;
    bool operator!=(const KVPlayInformation &other) const { return !(*this == other); }

    bool m_bValid = false;
    CPlayParams m_playParams;
    int m_nPlayType = 0;
    QString m_strName;
    QString m_strUserID;
    QString m_strMainStreamKey;
    QString m_strSubStreamKey;

private:
    void setChannelInfo(const KVDeviceChannelInfo &channel);
    // What both forms share: the stored play settings and the login server.
    void fillCommonParams(int nSdkPlayType);
};

Q_DECLARE_METATYPE(KVPlayInformation)

#endif // JURISLINE_MODEL_KVPLAYINFORMATION_H_
