// The login, registration and version-file replies of the native windows over arbitrary texts:
// nothing crashes, ports never wrap, a digest is either a well-formed one or empty, and the
// version comparison is antisymmetric.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/KVVersionCheck.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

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

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));

    KVUserLoginResponse login(body);
    (void)login.nQelPort;
    KVUserRegisterResponse reg(body);
    (void)reg.strUserTokenID;

    KVVersionAnswer answer;
    QString error;
    const bool ok = kvParseVersionAnswer(body, answer, &error);
    if (!ok && !answer.versionName.isEmpty())
        std::abort();
    if (!answer.sha256.isEmpty() && answer.sha256.size() != 64)
        std::abort();
    if (size > size_t(KV_VERSION_ANSWER_MAX) && ok)
        std::abort();

    // Two version texts from the input: the comparison must be antisymmetric and reflexive.
    const QString text = QString::fromUtf8(body);
    const int cut = text.indexOf(QLatin1Char('\n'));
    const QString a = cut < 0 ? text : text.left(cut);
    const QString b = cut < 0 ? QString() : text.mid(cut + 1);
    const int ab = kvCompareVersion(a, b), ba = kvCompareVersion(b, a);
    if ((ab < 0) != (ba > 0) || (ab > 0) != (ba < 0))
        std::abort();
    if (kvCompareVersion(a, a) != 0)
        std::abort();
    if (kvUpdateOffered(a, b, QStringLiteral("/x.exe")) && ab >= 0)
        std::abort();
    if (kvIsSafeVersionName(a) && (a.contains(QLatin1Char('/')) || a.startsWith(QLatin1Char('.'))))
        std::abort();
    return 0;
}
