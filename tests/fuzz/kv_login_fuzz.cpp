// The login, registration and version-file replies of the native windows over arbitrary texts:
// nothing crashes, ports never wrap, a digest is either a well-formed one or empty, and the
// version comparison is antisymmetric. The input also drives the table of answers awaited: an
// answer is taken only when its request is pending and only once, the table never grows past its
// cap, and an answer that matches nothing is logged at most once a second per type.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <utility>

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVPendingAnswers.h"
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

namespace {

// Requests, answers and clock steps from the input, checked against a plain model of the table:
// a list in request order, the oldest forgotten past the cap.
void DriveAnswersAwaited(const uint8_t *data, size_t size)
{
    KVPendingAnswers *table = KVPendingAnswers::instance();
    table->clear();
    std::deque<std::pair<int, int>> model;
    // The log times outlive an input, as they outlive a login in the client; the clock only
    // moves on.
    static std::map<int, qint64> lastLog;
    static qint64 now = 0;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        // Few types and sessions, so that hits, repeats and the cap all happen.
        const int type = 54001 + 2 * (data[i] & 3);
        const int session = data[i + 1] - 128;
        switch (data[i + 2] & 3) {
        case 0: {
            table->expect(type, session);
            const auto key = std::make_pair(type, session);
            if (std::find(model.begin(), model.end(), key) == model.end()) {
                model.push_back(key);
                if (model.size() > size_t(KVPendingAnswers::kMaxPending))
                    model.pop_front();
            }
            break;
        }
        case 1: {
            const auto it = std::find(model.begin(), model.end(), std::make_pair(type, session));
            const bool awaited = it != model.end();
            if (awaited)
                model.erase(it);
            if (table->take(type, session) != awaited)
                std::abort();
            break;
        }
        case 2: {
            const bool due = lastLog.count(type) == 0 || now - lastLog[type] >= KVPendingAnswers::kLogEveryMs;
            if (table->reportUnmatched(type, session, now) != due)
                std::abort();
            if (due)
                lastLog[type] = now;
            break;
        }
        default:
            now += data[i + 1] * 10;
            break;
        }
        if (table->pendingCount() != int(model.size()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    DriveAnswersAwaited(data, size);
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
