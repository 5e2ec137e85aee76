// Page requests through the web view handlers' key reading: the first byte picks the request,
// the rest is its payload text. Nothing crashes; what the readers keep obeys the handlers' rules
// (absent keys keep their defaults, log text is one line, only web addresses and the client's
// own non-executable files are opened, a save folder is the page's only where allowed).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVParseInterface.h"
#include "Jurisline/Model/KVWebMeetingMsg.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK here: a sink that drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    // Only aligned raw bytes are set aside and no constructor runs, so any SDK member defined here
    // must not rely on constructed fields. QvfLog touches none.
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
int currentPlaySession()
{
    return 1;
}

namespace {

// The tree on disk lives as long as root: QTemporaryDir removes it on destruction, so the paths
// kept beside it are good only while this object exists.
struct Folders {
    QTemporaryDir root;
    QString home;
    QString data;
    QString download;
    Folders()
    {
        home = root.filePath(QStringLiteral("home"));
        data = home + QStringLiteral("/Documents/TQ");
        download = root.filePath(QStringLiteral("bin/download"));
        // mkpath creates missing parents, so this call also makes home. inside() needs these
        // folders to exist, because canonicalFilePath of a missing one is empty.
        QDir().mkpath(data);
        QDir().mkpath(download);
        QDir().mkpath(home + QStringLiteral("/rec"));
        QFile f(download + QStringLiteral("/a.mp4"));
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
        // A link whose name lies in the download folder but whose target does not: download/etc
        // resolves to /etc, so a check on the unresolved path would accept what the canonical path
        // rules out.
        QFile::link(QStringLiteral("/etc"), download + QStringLiteral("/etc"));
    }
};

Folders &folders()
{
    // Built on the first call and shared by every later input, so the tree is made once per
    // process and not once per run.
    static Folders f;
    return f;
}

// The path must already be canonical, since only the folder is resolved here and the rest is text
// comparison. The added slash keeps /x/download2 from counting as inside /x/download.
bool inside(const QString &path, const QString &folder)
{
    const QString dir = QFileInfo(folder).canonicalFilePath();
    return path == dir || path.startsWith(dir + QLatin1Char('/'));
}

void checkOneLine(const QString &text)
{
    // Equal length means a line break must be replaced by one character, not dropped or escaped
    // into two: "a\nb" has to come back as three characters.
    const QString line = kvPageTextForLog(text);
    if (line.size() != text.size() || line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        std::abort();
}

} // namespace

// Qt 5.15's JSON parser itself loses a few blocks on some malformed texts.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

QString documentsPath()
{
    return folders().data;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    // Values 0 to 10 have their own case and 11 falls to default. Byte 255 gives 3, byte 23 gives
    // 11.
    const int which = data[0] % 12;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    QJsonObject o;
    QString error;
    if (!kvParsePageText(text, o, error))
        return 0;
    switch (which) {
    case 0: { // 100103
        KVPageOpenUrl r;
        r.parse(o);
        // The test is on the JSON type, not on presence: a "type" holding a string must leave 0
        // just as a missing one does.
        if (!o.value(QLatin1String("type")).isDouble() && r.nType != 0)
            std::abort();
        // The same address is tried with the page's type and with both 0 and 1, so the web and the
        // file rules are each exercised whatever the payload says. Any type but 0 is held to the
        // file rules.
        for (int type : {r.nType, 0, 1}) {
            QString why;
            const QUrl url = kvPageOpenTarget(type, r.strUrlPath, {folders().download, folders().data}, &why);
            // An empty address is a refusal, and a refusal must come with its reason.
            if (url.isEmpty()) {
                if (why.isEmpty())
                    std::abort();
            } else if (type == 0) {
                const QString scheme = url.scheme().toLower();
                if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                    std::abort();
            } else {
                const QFileInfo f(url.toLocalFile());
                if (!url.isLocalFile() || !f.isFile() || f.isExecutable() ||
                    !(inside(f.canonicalFilePath(), folders().download) ||
                      inside(f.canonicalFilePath(), folders().data)))
                    std::abort();
            }
        }
        break;
    }
    case 1: { // 100202
        KVPageUserInfoRsp r;
        r.parse(o);
        if (!o.value(QLatin1String("userList")).isArray() && !r.lstUser.isEmpty())
            std::abort();
        // Every array element yields one record, even one that is not an object: [1,{}] must give
        // two.
        if (o.value(QLatin1String("userList")).isArray() &&
            r.lstUser.size() != o.value(QLatin1String("userList")).toArray().size())
            std::abort();
        break;
    }
    case 2: { // 100203
        KVPageUserLogout r;
        r.parse(o);
        if (!o.contains(QLatin1String("userCode")) && !r.strUserCode.isEmpty())
            std::abort();
        break;
    }
    case 3: { // 100303
        KVPageQuitMeeting r;
        r.parse(o);
        if (!o.value(QLatin1String("code")).isDouble() && r.nCode != 0)
            std::abort();
        break;
    }
    case 4: { // 100307
        KVPageStartMeetingPer r;
        r.parse(o);
        if (!o.value(QLatin1String("code")).isDouble() && r.nCode != 0)
            std::abort();
        break;
    }
    case 5: { // 100402
        KVPageAudioPlay r;
        r.parse(o);
        if (!o.value(QLatin1String("state")).isDouble() && r.nState != 0)
            std::abort();
        break;
    }
    case 6: { // 100600
        KVPageLog r;
        r.parse(o);
        checkOneLine(r.strContent);
        break;
    }
    case 7: { // 100602
        KVPageMessageBox r;
        r.parse(o);
        checkOneLine(r.strLog);
        break;
    }
    // No values are compared here; the case only shows that the three readers survive the payload.
    case 8: { // 100102, 100300, 100305: what the meeting centre reads into its kept records
        KVWebMeetingWindowInfoRsp layout;
        layout.parse(o);
        KVWebStartMeeting start;
        start.parse(o);
        KVWebJoinMeeting join;
        join.parse(o);
        break;
    }
    case 9: { // 100700 to 100702
        KVWebMeetingRecordPlay play;
        play.parse(o);
        KVWebMeetingWatchPlay watch;
        watch.parse(o);
        KVWebOpenMeetingRecordWnd wnd;
        wnd.parse(o);
        break;
    }
    case 10: { // 100703
        KVWebMeetingRecordDownload r;
        r.parse(o);
        const QString dir = kvPageSaveDirectory(r.strSaveDirectory, folders().home, folders().download);
        // Getting the download folder back is the fallback and needs no check. Any other answer
        // must be the page's own text unchanged, name an existing directory, and resolve to a
        // place under home or download.
        if (dir != folders().download) {
            const QString real = QFileInfo(dir).canonicalFilePath();
            if (dir != r.strSaveDirectory || !QFileInfo(dir).isDir() ||
                !(inside(real, folders().home) || inside(real, folders().download)))
                std::abort();
        }
        break;
    }
    default: { // 100704
        KVWebMeetingNewWatchPlay r;
        r.parse(o);
        if (!o.contains(QLatin1String("meetingDomainCode")) && !r.strMeetingDomainCode.isEmpty())
            std::abort();
        break;
    }
    }
    return 0;
}
