// The user-list blob of a chat session row, as the per-user file holds it (a file another program
// or an older release may have written): nothing crashes, a blob that does not read whole gives
// no users, and what reads is written again as it read (without the secret slots) and reads back
// the same.
#include "Jurisline/Model/KVUserDataRecords.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The user records link the client's log, which goes through the SDK: a sink that drops the line.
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
    const QByteArray blob(reinterpret_cast<const char *>(data), static_cast<int>(size));
    KVUserList users;
    users.append(KVUserInfo());
    const bool ok = kvReadUserList(blob, users);
    if (!ok) {
        if (!users.isEmpty())
            std::abort();
        return 0;
    }
    KVUserList again;
    if (!kvReadUserList(kvWriteUserList(users), again) || again.size() != users.size())
        std::abort();
    for (int i = 0; i < users.size(); ++i) {
        const KVUserInfo &a = users[i], &b = again[i];
        if (a.strUserID != b.strUserID || a.strDepName != b.strDepName || a.nDevType != b.nDevType ||
            !b.strPassword.isEmpty() || !b.strUserTokenID.isEmpty() || !a.strPassword.isEmpty())
            std::abort();
        // NaN is not equal to itself: compare the bits.
        if (std::memcmp(&a.dHeight, &b.dHeight, sizeof(double)) != 0)
            std::abort();
    }
    return 0;
}
