// Server replies through the client's reply base and the user, department, terminal and menu
// readers: nothing crashes whatever the text, and the lenient readers never leave a default
// that a missing key should keep.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the reply base needs of the SDK here: a sink that drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
int currentPlaySession()
{
    return 1;
}

// Qt 5.15's JSON parser itself loses a few blocks on some malformed texts (reproduced with
// QJsonDocument::fromJson alone); blocks allocated by our own code carry our frames and are still
// reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void readRecords(const QJsonObject &o)
{
    KVUserInfo user;
    user.parse(o);
    KVDepartmentInfo dep;
    dep.strDomainCode = QStringLiteral("d");
    dep.parse(o);
    KVTerminalInfo terminal;
    terminal.parse(o);
    KVMenuInfo menu;
    menu.parse(o);
    if (!o.contains(QLatin1String("nStatus")) && (user.nStatus != -1 || terminal.nStatus != -1))
        std::abort();
    if (!o.contains(QLatin1String("type")) && menu.nType != -1)
        std::abort();
    if (user.nStreamNum != 1 || user.nServiceRoleType != 99)
        std::abort();
    KVDepartmentMap map;
    map.insertDepartment(dep);
    KVDepartmentInfo again(dep);
    map.insertDepartment(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));
    KVCommonResponse response;
    response.parse(text);
    const KVCommonResponse built(text);
    if (built.nResultCode != response.nResultCode || built.nMsgType != response.nMsgType)
        std::abort();

    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (doc.isObject()) {
        const QJsonObject top = doc.object();
        readRecords(top);
        // Reply payloads carry lists of records.
        for (auto it = top.begin(); it != top.end(); ++it)
            if (it.value().isArray())
                for (const QJsonValue &v : it.value().toArray())
                    if (v.isObject())
                        readRecords(v.toObject());
    } else if (doc.isArray()) {
        for (const QJsonValue &v : doc.array())
            if (v.isObject())
                readRecords(v.toObject());
    }
    return 0;
}
