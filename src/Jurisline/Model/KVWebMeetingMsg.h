// The meeting records a page message describes: starting, joining and the meeting window's
// layout (kept by the meeting centre and read again for every message), and the recording and
// watching requests (built for one message). Each parse(QJsonObject) reads leniently: a key counts
// only when present with the stated JSON type. The start and join records begin every parse empty;
// the layout record empties only its menu, so absent numbers keep the previous answer's.
#ifndef JURISLINE_MODEL_KVWEBMEETINGMSG_H_
#define JURISLINE_MODEL_KVWEBMEETINGMSG_H_

#include "Jurisline/Model/KVUserInfo.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class KVWebStartMeeting : public QObject {
    Q_OBJECT
public:
    explicit KVWebStartMeeting(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QString strServiceCode;
    QString strMeetName;
    QString strMeetingDomainCode;
    KVUserList lstUser;
    int nIsRecord = 0;
    int nMediaMode = 0;
    int nIsLocalShow = 0;
};

class KVWebJoinMeeting : public QObject {
    Q_OBJECT
public:
    explicit KVWebJoinMeeting(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QString strServiceCode;
    QString strMeetingName;
    QString strMeetingID;
    QString strMeetingDomainCode;
    int nMediaMode = 0;
    KVUserList lstUser;
};

class KVWebMeetingWindowInfoRsp : public QObject {
    Q_OBJECT
public:
    explicit KVWebMeetingWindowInfoRsp(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QList<KVMenuInfo> lstMenu;
    int nWidth = 0;
    int nHeight = 0;
    int nRightWinShow = 0;
    int nRightWinSub = 0;
    int nRightWinWidth = 0;
    int nRightWinHeight = 0;
    QString strRightWinUrl;
    // An answer described the right-hand panel ("style" with a "rightWin" object).
    bool bRightWinGiven = false;
};

class KVWebMeetingRecordPlay : public QObject {
    Q_OBJECT
public:
    explicit KVWebMeetingRecordPlay(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QString strMeetingID;
    QString strMeetingDomainCode;
    QString strRecordID;
    QString strTitle;
};

class KVWebMeetingWatchPlay : public QObject {
    Q_OBJECT
public:
    explicit KVWebMeetingWatchPlay(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QString strMeetingID;
    QString strMeetingDomainCode;
    QString strTitle;
};

class KVWebOpenMeetingRecordWnd : public QObject {
    Q_OBJECT
public:
    explicit KVWebOpenMeetingRecordWnd(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QString strTitle;
    QString strUrl;
};

class KVWebMeetingRecordDownload : public QObject {
    Q_OBJECT
public:
    explicit KVWebMeetingRecordDownload(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QString strMeetingID;
    QString strMeetingDomainCode;
    QString strSaveDirectory;
    QList<QString> lstRecord;
};

class KVWebMeetingNewWatchPlay : public QObject {
    Q_OBJECT
public:
    explicit KVWebMeetingNewWatchPlay(QObject *parent = nullptr) : QObject(parent) {}
    void parse(const QJsonObject &obj);

    QString strMeetingID;
    QString strMeetingDomainCode;
    QString strServiceCode;
    KVUserList lstUser;
};

#endif // JURISLINE_MODEL_KVWEBMEETINGMSG_H_
