// KVTranscriptLine: one transcript line another participant's client broadcast (the "content" of
// a type-10000 envelope carried by 54519), read leniently, and the rule that decides whether the
// meeting window shows it: the line names the current hearing (its "meetingId" equal to the
// current id, or absent) and its sender is a joined participant of that hearing. Pure functions;
// any thread.
#ifndef JURISLINE_MODEL_KVTRANSCRIPTLINE_H_
#define JURISLINE_MODEL_KVTRANSCRIPTLINE_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QByteArray>
#include <QString>

struct KVTranscriptLine {
    int nType = -1; // 1 begins, 2 ends, 3 changes a sentence; -1 unread
    int nIndex = 0;
    QString strTaskId;
    QString strMsg;
    QString strUserId;
    QString strMeetingId;
    bool bHasMeetingId = false;
};

// Content longer than this is refused unread; a longer text of a line is cut to kMaxLineChars.
constexpr int kMaxTranscriptContentBytes = 64 * 1024;
constexpr int kMaxLineChars = 4096;

// Reads "nType" and "index" when they are numbers, "taskId", "msg", "userId" and "meetingId" when
// they are texts. False (line untouched) for content that is too long or not a JSON object, and
// for a line without a numeric "nType".
bool kvReadTranscriptContent(const QByteArray &content, KVTranscriptLine &line);

// Whether the line belongs in the hearing currentMeetingId: its "meetingId" equals that id or is
// absent, and the sender (domain code, user id) is among the joined participants.
bool kvTranscriptLineShown(const KVTranscriptLine &line, const QString &currentMeetingId, const KVKey &sender,
                           const KVMeetingUserList &joined);

#endif // JURISLINE_MODEL_KVTRANSCRIPTLINE_H_
