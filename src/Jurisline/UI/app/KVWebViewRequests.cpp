/*
 * Turns a web page's JSON payloads into plain structs and decides which addresses, files, folders
 * and file names its requests may use. The parse methods fill their members one key at a time
 * through the JSON readers. The folder checks go through canonical, which resolves links, and
 * inside, which compares the results. kvRecordingFilePath joins two other checks: kvPlainFileName
 * gives the name and kvPageSaveDirectory the folder. No state is kept between calls.
 */
#include "Jurisline/UI/app/KVWebViewRequests.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVParseInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// Reads into a fresh string, so assigning the result empties a member whose key is missing, where
// reading straight into the member leaves its old value.
QString str(const QJsonObject &o, const char *key)
{
    QString out;
    kvReadJsonString(o.value(QLatin1String(key)), out);
    return out;
}

void num(const QJsonObject &o, const char *key, int &out)
{
    kvReadJsonInt(o.value(QLatin1String(key)), out);
}

// The canonical form of an existing path; empty when it does not exist.
QString canonical(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// Whether canonical path lies at or below canonical folder.
bool inside(const QString &path, const QString &folder, bool folderItself)
{
    // Empty stands for a path canonical could not resolve. Without this test an empty folder would
    // become the prefix "/" and take in every absolute Unix path.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (path == folder)
        return folderItself;
    // The closing slash makes the match end at a whole folder name: "/data/ab/x" does not start
    // with "/data/a/". The root "/" already has its slash; as "//" it would match nothing.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

void KVPageOpenUrl::parse(const QJsonObject &o)
{
    num(o, "type", nType);
    kvReadJsonString(o.value(QLatin1String("urlPath")), strUrlPath);
}

void KVPageUserInfoRsp::parse(const QJsonObject &o)
{
    kvReadJsonString(o.value(QLatin1String("serviceCode")), strServiceCode);
    const QJsonValue list = o.value(QLatin1String("userList"));
    if (!list.isArray())
        return;
    const QJsonArray arr = list.toArray();
    for (const QJsonValue &e : arr) {
        // An element that is not an object gives a record with its defaults.
        const QJsonObject u = e.toObject();
        KVUserInfo user;
        num(u, "roleType", user.nServiceRoleType);
        kvReadJsonString(u.value(QLatin1String("roleName")), user.strServiceRoleName);
        kvReadJsonString(u.value(QLatin1String("domainCode")), user.strDomainCode);
        kvReadJsonString(u.value(QLatin1String("userCode")), user.strUserID);
        kvReadJsonString(u.value(QLatin1String("imgUrl")), user.strHeaderImageUrl);
        num(u, "auth", user.nServiceAuth);
        // Users are added to what lstUser already holds, so a second parse into the same struct
        // extends the list.
        lstUser.append(user);
    }
}

void KVPageUserLogout::parse(const QJsonObject &o)
{
    kvReadJsonString(o.value(QLatin1String("userCode")), strUserCode);
    kvReadJsonString(o.value(QLatin1String("domainCode")), strDomainCode);
}

void KVPageQuitMeeting::parse(const QJsonObject &o)
{
    kvReadJsonString(o.value(QLatin1String("serviceCode")), strServiceCode);
    kvReadJsonString(o.value(QLatin1String("meetingID")), strMeetingID);
    num(o, "code", nCode);
}

void KVPageStartMeetingPer::parse(const QJsonObject &o)
{
    kvReadJsonString(o.value(QLatin1String("serviceCode")), strServiceCode);
    num(o, "code", nCode);
}

void KVPageAudioPlay::parse(const QJsonObject &o)
{
    num(o, "isControl", nIsControl);
    strUrl = str(o, "url");
    strContent = str(o, "content");
    num(o, "state", nState);
}

void KVPageLog::parse(const QJsonObject &o)
{
    num(o, "type", nType);
    kvReadJsonString(o.value(QLatin1String("content")), strContent);
}

void KVPageMessageBox::parse(const QJsonObject &o)
{
    num(o, "type", nType);
    kvReadJsonString(o.value(QLatin1String("title")), strTitle);
    kvReadJsonString(o.value(QLatin1String("information")), strInformation);
    kvReadJsonString(o.value(QLatin1String("log")), strLog);
}

QString kvPageTextForLog(const QString &text)
{
    // Works on a copy and swaps one for one, so the length stays: "a\r\nb" comes out with two
    // spaces.
    QString out = text;
    for (QChar &c : out)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return out;
}

QString kvClientDownloadDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/download");
}

QStringList kvPageOpenableFolders()
{
    return {kvClientDownloadDir(), documentsPath()};
}

QUrl kvPageOpenTarget(int type, const QString &urlPath, const QStringList &folders, QString *refusal)
{
    // Each refusal returns through here. A null pointer drops the reason, and a successful call
    // leaves *refusal untouched.
    auto refuse = [refusal](const char *why) {
        if (refusal)
            *refusal = QString::fromLatin1(why);
        return QUrl();
    };
    if (type == 0) {
        const QUrl url(urlPath, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return refuse("not an http or https address");
        // "http:page" passes the scheme test yet names no host.
        if (url.host().isEmpty())
            return refuse("address without a host");
        return url;
    }
    // A local file, given as a path or as a file URL.
    QString path = urlPath;
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path, QUrl::TolerantMode);
        if (!url.isLocalFile())
            return refuse("not a local file");
        path = url.toLocalFile();
    }
    // A relative path would depend on the working directory. "file:a.txt" ends here too, since it
    // converts to "a.txt".
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return refuse("not an absolute path");
    const QFileInfo info(path);
    const QString real = canonical(path);
    if (real.isEmpty() || !info.exists())
        return refuse("no such file");
    // From here the checks look at the resolved file, so a link is judged by what it points to.
    const QFileInfo target(real);
    if (!target.isFile())
        return refuse("not a regular file");
    if (target.isExecutable())
        return refuse("executable file");
    bool allowed = false;
    // The folders are resolved as well; a link in a folder's own path would otherwise keep its
    // files from matching. A folder that does not exist resolves to empty and allows nothing.
    for (const QString &folder : folders)
        allowed = allowed || inside(real, canonical(folder), false);
    if (!allowed)
        return refuse("outside the client's download and data folders");
    return QUrl::fromLocalFile(real);
}

QString kvPageSaveDirectory(const QString &asked, const QString &home, const QString &downloadDir)
{
    if (!asked.isEmpty() && QDir::isAbsolutePath(asked)) {
        const QFileInfo info(asked);
        const QString real = canonical(asked);
        // Passing true accepts home or downloadDir itself, not just folders below them. The
        // resolved path serves the comparison only; the caller gets the folder as it was spelled.
        if (info.isDir() && info.isWritable() && !real.isEmpty() &&
            (inside(real, canonical(home), true) || inside(real, canonical(downloadDir), true)))
            return asked;
    }
    QDir().mkpath(downloadDir);
    return downloadDir;
}

bool kvSessionCookieAllowed(const QUrl &url, const QUrl &integrationServer)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // The test for an empty host matters when integrationServer has none either: two empty hosts
    // would compare equal.
    return !url.host().isEmpty() && url.host().compare(integrationServer.host(), Qt::CaseInsensitive) == 0;
}

QString kvPlainFileName(const QString &text)
{
    QString name;
    for (const QChar c : text)
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && c != QLatin1Char(':') &&
            c.category() != QChar::Other_Control)
            name.append(c);
    // Runs after the loop above because dropping a character can bring dots together: ".:."
    // becomes "..". An odd run keeps one dot, so "a...b" ends as "a.b".
    while (name.contains(QLatin1String("..")))
        name.remove(QLatin1String(".."));
    return name;
}

QString kvRecordingFilePath(const QString &chosen, const QString &meetingId, const QString &home,
                            const QString &downloadDir)
{
    const QFileInfo info(chosen);
    const bool folder = chosen.isEmpty() || info.isDir();
    QString name = folder ? QString() : kvPlainFileName(info.fileName());
    // A bare ".mp4" counts as no name. For meeting 123 both it and a chosen folder give "123.mp4".
    if (name.isEmpty() || name.compare(QLatin1String(".mp4"), Qt::CaseInsensitive) == 0)
        name = kvPlainFileName(meetingId);
    if (name.isEmpty())
        name = QStringLiteral("recording");
    if (!name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
        name += QStringLiteral(".mp4");
    // An empty choice, or a bare name whose path is ".", is not absolute and so falls back to
    // downloadDir.
    const QString dir = kvPageSaveDirectory(folder ? chosen : info.path(), home, downloadDir);
    return QDir(dir).filePath(name);
}
