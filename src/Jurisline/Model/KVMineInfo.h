// KVMineInfo: who is logged in, where the servers are, which token and cookie go with every
// request. GUI thread only, no lock: the SDK's logout answer reaches it through the dispatch
// centre. The KVUserInfo objects in joinChannelUsers belong to the meeting code (the join creates
// them, the meeting window deletes them); this object never deletes them.
#ifndef JURISLINE_MODEL_KVMINEINFO_H_
#define JURISLINE_MODEL_KVMINEINFO_H_

#include "Jurisline/Model/KVUserInfo.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>

struct CCapParameters;

class KVMineInfo : public QObject {
    Q_OBJECT
public:
    static KVMineInfo *instance();

    KVUserInfo &userInfo() { return m_userInfo; }
    void setUserInfo(const KVUserInfo &info);
    // The logged-in user's entry of a directory list: replaces the record as setUserInfo does,
    // but keeps what the login, the registration and the head-image manager put in it and a list
    // does not carry (token id, login name, priority, head-image path).
    void setUserInfoFromList(const KVUserInfo &entry);

    // Partial setters of the user record; none emits.
    void setLoginUser(const QString &userId, const QString &userName, const QString &domainCode);
    void setLoginAccount(const QString &loginName, const QString &password);
    void setPriority(int priority);
    void setRoleType(int roleType);
    void setUserTokenId(const QString &tokenId);
    void setHeaderImagePath(const QString &path);

    // Base address of the integration server: the configured HTTP URL, else http://ip:port.
    QString qelHttpUrl() const;
    // Base address of the video-service server, http://ip:port.
    QString wmtHttpUrl() const;

    // Empties the login (keeps the media server's domain, the download speed, the cookie and the
    // channel users); emits nothing.
    void clear();
    // True when nothing of a login is held.
    bool isEmpty() const;

    // Writes its log line only: the SDK's QuitTalking stops a talk-back capture.
    void stopMineCapture();
    // Hands the SDK the parameters of the next talk-back capture (nTalkType 1: voice only;
    // nTalkOption: the preview window). -1 when a video talk-back has no video source (after a
    // message box) or no parameters could be built; 0 otherwise, also for an IP camera, which
    // captures nothing here.
    int prepareTalkBackCapture(int nTalkType, int nTalkOption);
    // The SDK's defaults for the stored source with the stored settings applied; false for an IP
    // camera (params untouched).
    bool buildTalkBackCaptureParams(CCapParameters &params, int nTalkType, int nTalkOption);

    QString strLocalMac;
    QString strWmtIP;
    quint16 nWmtPort = 0;
    QString strToken;
    QString strQelIP;
    quint16 nQelPort = 0;
    quint16 nQelHttpPort = 0;
    QString strQelHttpUrl;
    QString strQELDomainCode;
    QString strQELDomainName;
    int nDownloadSpeed = 512;
    bool bGuestJoin = false;
    bool bRegistered = false;
    bool bIpcPermission = false;
    QNetworkCookie sessionCookie;
    QList<KVUserInfo *> joinChannelUsers;

signals:
    void mineUserInfoChanged();
    void currentJoinChannelChanged();

private:
    KVMineInfo();
    KVUserInfo m_userInfo;
};

#endif // JURISLINE_MODEL_KVMINEINFO_H_
