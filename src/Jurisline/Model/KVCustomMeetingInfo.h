// The listen status kept in a meeting's custom information: a JSON array of
// {"userId", "domainCode", "information": {"listenStatus": n}} objects that the server hands
// round with the meeting's status. Pure text-to-text steps, so the meeting centre's operations
// and the fuzz target share them. Texts over kMaxCustomMeetingInfoBytes are not read.
#ifndef JURISLINE_MODEL_KVCUSTOMMEETINGINFO_H_
#define JURISLINE_MODEL_KVCUSTOMMEETINGINFO_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QList>
#include <QString>

constexpr int kMaxCustomMeetingInfoBytes = 4 << 20;

// The array to send after setting (status false: listenStatus 1) or clearing (status true: every
// entry of the user removed) one participant's entry. A text that is no array starts empty.
QString kvListenStatusArray(const QString &stored, const QString &userId, const QString &domainCode, bool status);

// Reads the listen status of every joined participant from `stored`: a participant without an
// entry gets 0. The indexes of participants whose status changed go to `changed`; `kept` gets the
// entries of joined participants with a non-zero status. False (nothing touched) when the text
// is not JSON or too long.
bool kvApplyListenStatus(const QString &stored, KVMeetingUserList &joined, QList<int> &changed, QString &kept);

#endif // JURISLINE_MODEL_KVCUSTOMMEETINGINFO_H_
