/*
 * Applies a meeting status notice to a meeting in place. Each record becomes a participant with
 * role bits, is looked up in the joined and not-joined lists, and is moved, updated or added
 * there, with the sink told along the way; joined entries that no record marked present are then
 * swept out. IndexedList works on the meeting's own lists by reference, so a sink that changes
 * them is noticed at the next lookup. The functions after the walk change single role bits,
 * service roles and order directly on those lists, without the index.
 */
#include "Jurisline/Model/KVMeetingCenterStatus.h"

#include "Jurisline/Model/KVListSort.h"

#include <QHash>
#include <QVector>

#include <algorithm>

namespace {

// Empty ids match nobody, so a meeting with no desktop sharer does not give that bit to a
// participant without ids. Token ids play no part here.
bool sameIds(const QString &userId, const QString &domain, const QString &otherId, const QString &otherDomain)
{
    return !userId.isEmpty() && !domain.isEmpty() && userId == otherId && domain == otherDomain;
}

// One of the meeting's lists with the lookup of QList::indexOf under participant equality
// (element == probe: the element's domain code, then its user id or its token id). The index is
// keyed by the ids alone (no key is built); the equality test on each candidate checks the
// domain code. Positions are kept up to date across removals; a list changed behind the walk's
// back (by a slot of the change signal) is indexed afresh before the next lookup, and its
// entries then count as not yet listed by the notice.
class IndexedList {
public:
    // Keeps a reference, so the list must outlive this object.
    explicit IndexedList(KVMeetingUserList &list) : m_list(list) { rebuild(); }

    int size() const { return m_list.size(); }
    KVMeetingUserInfo &at(int pos) { return m_list[pos]; }
    // A position past the flags belongs to an entry added to the list from outside; it reads as
    // not present.
    bool present(int pos) const { return pos < m_present.size() && m_present[pos]; }
    // No bounds check: pos must come straight from find or append, which bring the flags into step
    // first.
    void markPresent(int pos) { m_present[pos] = true; }

    // Gives the lowest matching position, or -1. If the user id leads to position 5 and the token
    // id to position 2, the result is 2, as a front-to-back search would give.
    int find(const KVMeetingUserInfo &probe)
    {
        sync();
        if (probe.strUserDomainCode.isEmpty())
            return -1;
        int best = -1;
        const auto scan = [&](const QHash<QString, QVector<int>> &hash, const QString &id) {
            if (id.isEmpty())
                return;
            const auto it = hash.constFind(id);
            if (it == hash.cend())
                return;
            for (int pos : *it) {
                // The equality test also drops stale candidates: index only adds, so after reindex
                // a former id still points at this position.
                if ((best < 0 || pos < best) && pos < m_list.size() && m_list.at(pos) == probe)
                    best = pos;
            }
        };
        scan(m_byUser, probe.strUserID);
        scan(m_byToken, probe.strUserTokenID);
        return best;
    }

    int append(const KVMeetingUserInfo &user)
    {
        // Must come first, so that the new flag lands at the same position as the new entry.
        sync();
        m_list.append(user);
        m_present.append(false);
        index(m_list.size() - 1);
        return m_list.size() - 1;
    }

    void removeAt(int pos)
    {
        m_list.removeAt(pos);
        m_present.remove(pos);
        for (QHash<QString, QVector<int>> *hash : {&m_byUser, &m_byToken}) {
            for (QVector<int> &positions : *hash) {
                // Positions behind the removed one drop by one: taking out 2 turns 1, 2, 4 into 1,
                // 3.
                positions.removeAll(pos);
                for (int &p : positions)
                    if (p > pos)
                        --p;
            }
        }
    }

    // After the element's ids changed.
    void reindex(int pos) { index(pos); }

    void rebuild()
    {
        m_byUser.clear();
        m_byToken.clear();
        // Every flag starts false, so marks set earlier in the walk are lost here.
        m_present = QVector<bool>(m_list.size(), false);
        for (int i = 0; i < m_list.size(); ++i)
            index(i);
    }

private:
    void sync()
    {
        // A difference in length is the sign that the list was changed from outside.
        if (m_present.size() != m_list.size())
            rebuild();
    }

    void index(int pos)
    {
        const KVMeetingUserInfo &user = m_list.at(pos);
        // Without a domain code an entry equals nothing, so it is left out of both hashes.
        if (user.strUserDomainCode.isEmpty())
            return;
        const auto add = [pos](QVector<int> &positions) {
            // Keeps a position from being stored twice when reindex runs after only one of the two
            // ids changed.
            if (!positions.contains(pos))
                positions.append(pos);
        };
        if (!user.strUserID.isEmpty())
            add(m_byUser[user.strUserID]);
        if (!user.strUserTokenID.isEmpty())
            add(m_byToken[user.strUserTokenID]);
    }

    KVMeetingUserList &m_list;
    QVector<bool> m_present;
    // Each id maps to several positions, because the same id can occur under different domain
    // codes.
    QHash<QString, QVector<int>> m_byUser;
    QHash<QString, QVector<int>> m_byToken;
};

// Fields the record lacks keep their cleared values, such as join status -1 and role type 99; the
// walk sets the join status afterwards.
KVMeetingUserInfo participantOf(const KVMeetingUserStatus &record)
{
    KVMeetingUserInfo user;
    user.strUserDomainCode = record.strUserDomainCode;
    user.strUserID = record.strUserID;
    user.strUserTokenID = record.strUserTokenID;
    user.strUserName = record.strUserName;
    user.nRoleFlags = record.nUserRole;
    user.nDevType = record.nDevType;
    user.nSequence = record.nSequence;
    user.nMuteStatus = record.nMuteStatus;
    user.nMicStatus = record.nMicStatus;
    user.nCameraStatus = record.nCameraStatus;
    user.nCameraAuth = record.nCameraAuth;
    return user;
}

// A listed entry takes what the notice says of its participant; its court role stays.
void takeNoticeFields(KVMeetingUserInfo &entry, const KVMeetingUserInfo &from, bool withCameraAuth)
{
    // The domain code is not copied, since the lookup already required it to be equal. The ids can
    // change here, which is why the walk may have to reindex.
    entry.strUserID = from.strUserID;
    entry.strUserTokenID = from.strUserTokenID;
    entry.strUserName = from.strUserName;
    entry.nRoleFlags = from.nRoleFlags;
    entry.nDevType = from.nDevType;
    entry.nMuteStatus = from.nMuteStatus;
    entry.nMicStatus = from.nMicStatus;
    entry.nCameraStatus = from.nCameraStatus;
    entry.nSequence = from.nSequence;
    if (withCameraAuth)
        entry.nCameraAuth = from.nCameraAuth;
}

// Only adds to the bits the record brought: 0x1 from the server plus a main user match gives 0x11,
// and 0x1011 if it is also the logged-in user.
int rolesOf(const KVMeetingInfo &m, const KVMeetingUserInfo &u, const KVMeetingUserInfo &self)
{
    int roles = u.nRoleFlags;
    const QString &id = u.strUserID;
    const QString &domain = u.strUserDomainCode;
    if (sameIds(id, domain, m.strDesktopSharerUserID, m.strDesktopSharerDomainCode))
        roles |= KV_ROLE_DESKTOP_SHARER;
    if (sameIds(id, domain, m.strKeynoteSpeakerUserID, m.strKeynoteSpeakerDomainCode))
        roles |= KV_ROLE_KEYNOTE_SPEAKER;
    if (sameIds(id, domain, m.strMainUserID, m.strMainUserDomainCode))
        roles |= KV_ROLE_MAIN_USER;
    if (sameIds(id, domain, m.strInitiaterUserID, m.strInitiaterUserDomainCode))
        roles |= KV_ROLE_INITIATOR;
    if (sameIds(id, domain, self.strUserID, self.strUserDomainCode))
        roles |= KV_ROLE_SELF;
    return roles;
}

} // namespace

void kvWalkMeetingStatus(KVMeetingInfo &meeting, const QList<KVMeetingUserStatus> &records,
                         const KVMeetingUserInfo &self, KVMeetingStatusSink &sink)
{
    IndexedList joined(meeting.lstJoinUser);
    IndexedList unjoined(meeting.lstUnjoinUser);
    // One mark per walk: the first record that is not self gets the bit, even if that record says
    // the user is leaving.
    bool firstOtherMarked = false;
    for (const KVMeetingUserStatus &record : records) {
        KVMeetingUserInfo user = participantOf(record);
        user.nRoleFlags = rolesOf(meeting, user, self);
        if (user.nRoleFlags & KV_ROLE_SELF)
            meeting.nSelfCameraAuth = record.nCameraAuth;
        if (!(user.nRoleFlags & KV_ROLE_SELF) && !firstOtherMarked) {
            user.nRoleFlags |= KV_ROLE_FIRST_OTHER;
            firstOtherMarked = true;
        }
        if (record.nPartType == 1) {
            user.nJoinStatus = 3;
            // Only a self that is in the meeting can be put out of it: a watcher, or a self the
            // list has not joined yet, reads its own earlier leave as no news.
            const int at = joined.find(user);
            if (at >= 0 && user.isSameUser(self)) {
                // Told before the clear, so the sink can still read the meeting. The clear empties
                // the lists under both indexes, hence the rebuilds. Later records then find no
                // sharer, speaker or main user to match.
                sink.selfLeft();
                meeting.clear();
                joined.rebuild();
                unjoined.rebuild();
                continue;
            }
            if (at >= 0) {
                KVMeetingUserInfo &entry = joined.at(at);
                // A leaver's camera permission is not taken from the notice; the entry keeps the
                // one it had.
                takeNoticeFields(entry, user, false);
                entry.nJoinStatus = 3;
                // Copied before removeAt destroys the entry, so the sink and the other list get
                // the merged values, service role included.
                user = entry;
                joined.removeAt(at);
                unjoined.append(user);
            }
        } else if (record.nPartType == 0 || record.nPartType == 2) {
            user.nJoinStatus = 2;
            const int listed = unjoined.find(user);
            if (listed >= 0)
                unjoined.removeAt(listed);
            int at = joined.find(user);
            if (at < 0) {
                at = joined.append(user);
            } else {
                KVMeetingUserInfo &entry = joined.at(at);
                // Compared before takeNoticeFields overwrites the old ids.
                const bool sameIds = entry.strUserID == user.strUserID && entry.strUserTokenID == user.strUserTokenID;
                takeNoticeFields(entry, user, true);
                entry.nJoinStatus = 2;
                if (!sameIds)
                    joined.reindex(at);
                user = entry;
            }
            // Without this mark the sweep after the loop would move the participant out again.
            joined.markPresent(at);
        }
        // Also reached for a part type other than 0, 1 or 2: the lists stay untouched, the user
        // goes out with join status -1, and an entry still joined is left to the sweep.
        sink.participantChanged(user);
    }
    // Whoever the notice did not list as present has left.
    for (int i = 0; i < joined.size();) {
        if (joined.present(i)) {
            ++i;
            continue;
        }
        // A copy, because removeAt destroys the entry. The index i is not advanced: with A, B, C
        // joined and B unmarked, C slides to position 1 and is tested next.
        KVMeetingUserInfo user = joined.at(i);
        user.nJoinStatus = 3;
        joined.removeAt(i);
        unjoined.append(user);
        sink.participantChanged(user);
    }
}

void kvMoveParticipantRole(KVMeetingInfo &meeting, const KVMeetingUserInfo &before, const KVMeetingUserInfo &after,
                           int bit, KVMeetingStatusSink &sink)
{
    if (before.strUserID == after.strUserID && before.strUserDomainCode == after.strUserDomainCode)
        return;
    // Searches the joined list first and stops at the first hit, so one entry at most is changed
    // per call.
    const auto mark = [&](const KVMeetingUserInfo &who, bool set) {
        if (!who.isValid())
            return;
        for (KVMeetingUserList *list : {&meeting.lstJoinUser, &meeting.lstUnjoinUser}) {
            const int at = list->indexOf(who);
            if (at < 0)
                continue;
            KVMeetingUserInfo &entry = (*list)[at];
            entry.nRoleFlags = set ? (entry.nRoleFlags | bit) : (entry.nRoleFlags & ~bit);
            // Passes a temporary copy, so a sink that changes the lists cannot invalidate what it
            // was given.
            sink.participantChanged(KVMeetingUserInfo(entry));
            return;
        }
    };
    // The sink hears of the loss before the gain. If one side is invalid or unlisted, only the
    // other half happens.
    mark(before, false);
    mark(after, true);
}

void kvApplyCallingRoles(KVMeetingInfo &meeting, const KVUserList &calling)
{
    if (calling.isEmpty())
        return;
    // By user id; the last calling user of an identity is the one whose values stay.
    QMultiHash<QString, int> byId;
    for (int i = 0; i < calling.size(); ++i)
        byId.insert(calling.at(i).strUserID, i);
    for (KVMeetingUserList *list : {&meeting.lstJoinUser, &meeting.lstUnjoinUser}) {
        for (KVMeetingUserInfo &user : *list) {
            int last = -1;
            // Equal keys stand next to each other in the hash, so the walk ends at the first
            // different key.
            for (auto it = byId.constFind(user.strUserID); it != byId.cend() && it.key() == user.strUserID; ++it) {
                // Taking the highest index makes the result independent of the hash's order:
                // matches at 1 and 4 give 4.
                if (calling.at(*it).strDomainCode == user.strUserDomainCode)
                    last = std::max(last, *it);
            }
            // A participant missing from the calling list keeps the role it had.
            if (last < 0)
                continue;
            const KVUserInfo &from = calling.at(last);
            user.strServiceRoleName = from.strServiceRoleName;
            user.nRoleType = from.nServiceRoleType;
        }
    }
}

// By role type, then server sequence; no participant is copied.
void kvSortParticipants(KVMeetingUserList &list)
{
    // The cleared role type 99 puts participants without a service role behind those with a lower
    // type.
    kvSortBySwaps(list, [](const KVMeetingUserInfo &x, const KVMeetingUserInfo &y) {
        return x.nRoleType != y.nRoleType ? x.nRoleType < y.nRoleType : x.nSequence < y.nSequence;
    });
}
