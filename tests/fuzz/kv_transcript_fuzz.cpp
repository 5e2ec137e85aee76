// Transcript lines of other participants: arbitrary type-10000 contents with an input-chosen
// sender through the line reader and the rule that shows a line. Nothing crashes; a refused
// content leaves the line as it was; a read line has a type other than -1 and texts within the
// cap; a shown line names the current hearing or none and comes from a joined participant.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "Jurisline/Model/KVTranscriptLine.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the records need of the SDK here: a sink that drops the line.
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

// Qt 5.15's JSON parser itself loses a few blocks on some malformed texts (see kv_reply_fuzz).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the sender: joined, a stranger, an invited user not joined, or nobody.
    static const char *const senders[][2] = {{"D", "clerk"}, {"E", "stranger"}, {"D", "late"}, {"", ""}};
    const unsigned pick = data[0] % 4;
    const KVKey sender(QString::fromLatin1(senders[pick][0]), QString::fromLatin1(senders[pick][1]));
    const KVMeetingUserList joined{KVMeetingUserInfo(QStringLiteral("D"), QStringLiteral("clerk"), QStringLiteral("C")),
                                   KVMeetingUserInfo(QStringLiteral("D"), QStringLiteral("self"), QStringLiteral("J"))};
    const QByteArray content(reinterpret_cast<const char *>(data) + 1, static_cast<int>(size - 1));

    KVTranscriptLine line;
    line.strMsg = QStringLiteral("kept");
    if (!kvReadTranscriptContent(content, line)) {
        check(line.nType == -1 && line.strMsg == QStringLiteral("kept"));
        return 0;
    }
    check(line.nType != -1);
    check(line.strMsg.size() <= kMaxLineChars && line.strTaskId.size() <= kMaxLineChars &&
          line.strUserId.size() <= kMaxLineChars && line.strMeetingId.size() <= kMaxLineChars);
    if (kvTranscriptLineShown(line, QStringLiteral("112"), sender, joined)) {
        check(!line.bHasMeetingId || line.strMeetingId == QStringLiteral("112"));
        check(pick == 0);
    }
    return 0;
}
