// The participant walk of the meeting status notice (54447), apart from the meeting centre so
// the fuzz target and the benchmark drive it alone. The centre copies the notice's meeting
// fields first and logs around it; these functions move participants between the meeting's two
// lists, mark their roles and report every change to a sink, in the notice's order.
//
// Participants are looked up through an index on what participant equality compares (domain
// code with user id, domain code with token id), so a notice of n participants costs O(n log n)
// (the final sort) where list searches would cost O(n^2). GUI thread only.
#ifndef JURISLINE_MODEL_KVMEETINGCENTERSTATUS_H_
#define JURISLINE_MODEL_KVMEETINGCENTERSTATUS_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInfo.h"

class KVMeetingStatusSink {
public:
    virtual ~KVMeetingStatusSink() = default;
    virtual void participantChanged(const KVMeetingUserInfo &user) = 0;
    // The logged-in user's own record says it left: the sink ends the meeting for this client;
    // the walk then clears the meeting and goes on over the empty lists.
    virtual void selfLeft() = 0;
};

// Role bits of a participant.
enum KVParticipantRole {
    KV_ROLE_INITIATOR = 0x1,
    KV_ROLE_MAIN_USER = 0x10,
    KV_ROLE_DESKTOP_SHARER = 0x100,
    KV_ROLE_SELF = 0x1000,
    KV_ROLE_FIRST_OTHER = 0x10000,
    KV_ROLE_KEYNOTE_SPEAKER = 0x100000,
};

// Walks the records in order (role bits, entering and leaving), then moves every joined
// participant the notice did not list as present to the not-joined list. meeting holds the
// notice's meeting fields already; self is the logged-in user.
void kvWalkMeetingStatus(KVMeetingInfo &meeting, const QList<KVMeetingUserStatus> &records,
                         const KVMeetingUserInfo &self, KVMeetingStatusSink &sink);

// Moves role bit from the participant before to the one after when they differ by user id or
// domain code: clears it on before (when valid and listed), sets it on after (likewise).
void kvMoveParticipantRole(KVMeetingInfo &meeting, const KVMeetingUserInfo &before, const KVMeetingUserInfo &after,
                           int bit, KVMeetingStatusSink &sink);

// Court service role names and types from the calling list, by user id and domain code (the
// last matching user wins; an empty name is copied too).
void kvApplyCallingRoles(KVMeetingInfo &meeting, const KVUserList &calling);

// Both lists by role type, then the server's sequence number.
void kvSortParticipants(KVMeetingUserList &list);

#endif // JURISLINE_MODEL_KVMEETINGCENTERSTATUS_H_
