// What the web view's page-request handlers read from a payload, and the checks they put on what
// a page asks of the desktop. Qt Core only (no view, no widgets), so the readers and the checks
// run alike in the view and in the fuzz target.
//
// Every reader is lenient: a key counts only when present with its JSON type; otherwise the
// member keeps its default. Numbers are whole 32-bit integers (a fraction reads as 0).
#ifndef JURISLINE_UI_APP_KVWEBVIEWREQUESTS_H_
#define JURISLINE_UI_APP_KVWEBVIEWREQUESTS_H_

#include "Jurisline/Model/KVUserInfo.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// 100103: open an address (type 0) or a local file (any other type).
struct KVPageOpenUrl {
    int nType = 0;
    QString strUrlPath;
    void parse(const QJsonObject &o);
};

// 100202: the page's roles for the users of a service.
struct KVPageUserInfoRsp {
    QString strServiceCode;
    KVUserList lstUser;
    void parse(const QJsonObject &o);
};

// 100203: the page logs a user out.
struct KVPageUserLogout {
    QString strUserCode;
    QString strDomainCode;
    void parse(const QJsonObject &o);
};

// 100303: the page leaves a meeting.
struct KVPageQuitMeeting {
    QString strServiceCode;
    QString strMeetingID;
    int nCode = 0;
    void parse(const QJsonObject &o);
};

// 100307: the page's answer to the client's permission question.
struct KVPageStartMeetingPer {
    QString strServiceCode;
    int nCode = 0;
    void parse(const QJsonObject &o);
};

// 100402: the page asks for a sound to be played or controlled.
struct KVPageAudioPlay {
    int nIsControl = 0;
    QString strUrl;
    QString strContent;
    int nState = 0;
    void parse(const QJsonObject &o);
};

// 100600: a line for the client's log.
struct KVPageLog {
    int nType = 0;
    QString strContent;
    void parse(const QJsonObject &o);
};

// 100602: a notice box and its log line.
struct KVPageMessageBox {
    int nType = 0;
    QString strTitle;
    QString strInformation;
    QString strLog;
    void parse(const QJsonObject &o);
};

// Whether a page at url may get the login's session cookie: http or https, and its host is the
// integration server's (case-insensitive). Every host of a page view asks this before it sets it.
bool kvSessionCookieAllowed(const QUrl &url, const QUrl &integrationServer);

// Page text as one log line: every CR and LF becomes a space, so a page cannot forge lines.
QString kvPageTextForLog(const QString &text);

// The client's own folders that a page may point into.
QString kvClientDownloadDir(); // <program folder>/download
// The folders whose files 100103 may open: the download folder and the data folder.
QStringList kvPageOpenableFolders();

// What 100103 may open: for type 0 only an http or https address; for any other type only an
// existing regular file that is not executable and lies (after resolving links) inside one of
// folders; the path may be given as a file URL. Returns the URL to open, or an empty URL with
// the reason in *refusal.
QUrl kvPageOpenTarget(int type, const QString &urlPath, const QStringList &folders, QString *refusal);

// The folder a recording download saves into: the page's folder when it is absolute, exists, is
// writable and lies inside home or downloadDir (links resolved); otherwise downloadDir.
QString kvPageSaveDirectory(const QString &asked, const QString &home, const QString &downloadDir);

// text made one plain file name: folder separators ("/", "\\"), ":", control characters and
// every ".." removed; may come out empty.
QString kvPlainFileName(const QString &text);

// The file a recording download of meetingId writes, from the path the user chose: a folder gets
// "<meeting id>.mp4" in it, a file keeps its plain name with ".mp4" ensured; the folder passes
// kvPageSaveDirectory (else downloadDir).
QString kvRecordingFilePath(const QString &chosen, const QString &meetingId, const QString &home,
                            const QString &downloadDir);

#endif // JURISLINE_UI_APP_KVWEBVIEWREQUESTS_H_
