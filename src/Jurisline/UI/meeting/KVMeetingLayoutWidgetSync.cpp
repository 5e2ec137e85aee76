// KVMeetingLayoutWidget: keeping the players in step with the meeting. updatePlayInfo matches the
// meeting centre's joined and not-joined participants (after the calling-list filter) with the
// players of m_mapUserPlayers: it keeps, makes, turns into absence placeholders or discards
// players, orders them (shared desktop or keynote speaker first, then court role and server
// sequence), hands them to the mirror windows and the grid, starts one SDK play per stream
// (further players of the stream draw the first one's session) and refreshes the labels.
//
// Every player that leaves the widget's lists is discarded: stopped, cleared, hidden and deleted
// later, and taken out of the mirror lists, so no list keeps a pointer to a deleted player and
// nothing plays a stream nobody sees. GUI thread only.
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>

// The participant stream of a log line: user id, name and stream number; the token id stays out.
#define KV_LOG_STREAM(text, user)                                                                   \
    KV_LOG(KV_LOG_INFO, text " userid:%s userName:%s nStreamIndex:%d", (user).strUserID.toUtf8().constData(), \
           (user).strUserName.toUtf8().constData(), (user).nStreamNum)

namespace {

using namespace KVMeetingLayout;

constexpr int kRoleKeynoteSpeaker = 0x100000;
constexpr int kRoleDesktopSharer = 0x100;
constexpr int kNoCourtRole = 99;
// Capture property 15 draws the own capture into a window.
constexpr int kCapturePreviewWindow = 15;
constexpr int kOwnCapture = 1;

KVMeetingUserInfoEx streamKey(const KVMeetingUserInfo &user, int nStream)
{
    KVMeetingUserInfoEx key(user);
    key.nStreamNum = nStream;
    return key;
}

bool isOwnParticipant(const KVMeetingUserInfo &user)
{
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();
    return user.strUserDomainCode == me.strDomainCode && user.strUserID == me.strUserID;
}

QString identity(const QString &domain, const QString &userId) { return domain + QLatin1Char('\n') + userId; }

// Stop, restart timer, flag and participant: what every recycled player goes through.
void recycle(KVMeetingPlayer *p)
{
    p->stopPlay();
    p->clear();
}

// The map entry of a participant's stream, found by domain and user id (the token may have
// changed since the player was made), or by equality with the key.
QMap<KVMeetingUserInfoEx, QList<KVMeetingPlayer *>>::iterator
findStream(QMap<KVMeetingUserInfoEx, QList<KVMeetingPlayer *>> &map, const KVMeetingUserInfoEx &key, bool orEqual)
{
    auto it = map.find(key);
    if (it != map.end())
        return it;
    for (it = map.begin(); it != map.end(); ++it) {
        const KVMeetingUserInfoEx &k = it.key();
        if (k.nStreamNum == key.nStreamNum && k.strUserDomainCode == key.strUserDomainCode &&
            k.strUserID == key.strUserID)
            return it;
        if (orEqual && k == key)
            return it;
    }
    return map.end();
}

} // namespace

// ---- players made and dropped ----

namespace {

KVMeetingPlayer *makePlayer(KVMeetingLayoutWidget *w, const KVMeetingUserInfoEx &key)
{
    auto *p = new KVMeetingPlayer(w);
    p->m_userInfo = key;
    QObject::connect(p, &KVMeetingPlayer::setSpeaker, w, &KVMeetingLayoutWidget::setSpeaker);
    p->setFocusPolicy(Qt::StrongFocus);
    p->installEventFilter(w);
    p->hide();
    p->setLayoutVisible(true);
    return p;
}

// Stopped, cleared, hidden, deleted later and out of every list of the widget.
void discard(KVMeetingLayoutWidget *w, KVMeetingPlayer *p)
{
    if (!p)
        return;
    recycle(p);
    p->hide();
    p->deleteLater();
    w->m_lstPlayers.removeAll(p);
    w->m_lstMirrorPlayers1.removeAll(p);
    w->m_lstMirrorPlayers2.removeAll(p);
    w->m_lstOwnHidden.removeAll(p);
}

// Takes a stream's entry out of the map and discards its players but the one kept.
void dropEntry(KVMeetingLayoutWidget *w, const KVMeetingUserInfoEx key, KVMeetingPlayer *kept = nullptr)
{
    const QList<KVMeetingPlayer *> players = w->m_mapUserPlayers.take(key);
    for (KVMeetingPlayer *p : players) {
        if (p && p != kept && !w->m_lstOwnHidden.contains(p))
            discard(w, p);
    }
}

// Takes the stream of a player leaving the list out of the map. A player whose participant was
// cleared (stopPlay) no longer names its stream: its entry is found by the player.
void unmapPlayer(KVMeetingLayoutWidget *w, KVMeetingPlayer *p)
{
    auto &map = w->m_mapUserPlayers;
    const auto it = map.find(p->m_userInfo);
    const bool named = it != map.end() && it->contains(p);
    if (it != map.end())
        dropEntry(w, it.key(), p);
    if (named || p->m_bCreatedByLayout)
        return;
    for (auto e = map.begin(); e != map.end(); ++e) {
        if (e->contains(p)) {
            dropEntry(w, e.key(), p);
            return;
        }
    }
}

} // namespace

// ---- the reconciliation ----

bool KVMeetingLayoutWidget::lessByRole(KVMeetingPlayer *a, KVMeetingPlayer *b)
{
    if (!a || !b)
        return false;
    if (a->m_userInfo.nRoleType != b->m_userInfo.nRoleType)
        return a->m_userInfo.nRoleType < b->m_userInfo.nRoleType;
    return a->m_userInfo.nSequence < b->m_userInfo.nSequence;
}

bool KVMeetingLayoutWidget::usersChanged()
{
    if (m_bScreenChanged) {
        m_bScreenChanged = 0;
        return true;
    }
    const KVMeetingUserList current = KVMeetingCenter::instance()->meetingUsers();
    if (current.size() != m_lstJoinedCache.size())
        return true;
    for (int i = 0; i < current.size(); ++i) {
        const KVMeetingUserInfo &a = m_lstJoinedCache.at(i);
        const KVMeetingUserInfo &b = current.at(i);
        // Equality needs a domain code: a participant without one always counts as changed.
        if (!(a == b) || a.strUserDomainCode != b.strUserDomainCode || a.strUserID != b.strUserID ||
            a.strUserTokenID != b.strUserTokenID || a.nRoleFlags != b.nRoleFlags)
            return true;
    }
    return false;
}

void KVMeetingLayoutWidget::updatePlayInfo()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (centre->joinMode() == 3)
        centre->updateMeetUserInfo();

    // Somebody shares the desktop or speaks: the first such participant decides.
    bool hasSpecial = false;
    bool speakerPresent = false;
    for (const KVMeetingUserInfo &u : centre->meetingInfo().lstJoinUser) {
        if (u.nRoleFlags & (kRoleKeynoteSpeaker | kRoleDesktopSharer)) {
            hasSpecial = true;
            speakerPresent = (u.nRoleFlags & kRoleKeynoteSpeaker) != 0;
            break;
        }
    }

    const KVMeetingUserList pruned = centre->matchCallingUsers();
    const KVMeetingUserList joined = centre->meetingUsers();
    const KVMeetingUserList unjoined = centre->unjoinedUsers();

    for (const KVMeetingUserInfo &u : unjoined)
        centre->setUserStreamState(u.strUserID, 0);
    for (const KVMeetingUserInfo &u : joined)
        centre->setUserStreamState(u.strUserID, 1);

    if (usersChanged()) {
        m_lstJoinedCache = joined;

        // The main user makes the first called participant keynote speaker while nobody is.
        const KVUserList &calling = centre->callingUsers();
        const KVMeetingUserInfo self(KVMineInfo::instance()->userInfo());
        if (!speakerPresent && (centre->isInitiater(self) || centre->isUserCalling(self)) && calling.size() > 1) {
            const KVUserInfo &c = calling.first();
            for (const KVMeetingUserInfo &u : joined) {
                if (u.strUserID != c.strUserID || u.strUserDomainCode != c.strDomainCode)
                    continue;
                if (c.nServiceRoleType != kNoCourtRole) {
                    centre->setSpeaker(u, true);
                    return;
                }
                break;
            }
        }

        // The players of participants filtered out, and those never kept across a reconciliation.
        QSet<QString> prunedIds;
        for (const KVMeetingUserInfo &u : pruned)
            prunedIds.insert(u.strUserID);
        // A discard may take further players of the same stream out of the list as well: the walk
        // goes over a copy and skips what has left.
        const QList<KVMeetingPlayer *> before = m_lstPlayers;
        for (KVMeetingPlayer *p : before) {
            if (!m_lstPlayers.contains(p))
                continue;
            if (p)
                KV_LOG_STREAM("=======1 m_layoutItems", p->m_userInfo);
            const bool isPruned = p && prunedIds.contains(p->m_userInfo.strUserID);
            if (!isPruned && p && !p->m_userInfo.strUserTokenID.isEmpty() && p->isLayoutVisible() &&
                !p->m_bCreatedByLayout)
                continue;
            m_lstPlayers.removeOne(p);
            if (!p)
                continue;
            if (!isPruned)
                KV_LOG_STREAM("=======2 m_layoutItems remove", p->m_userInfo);
            unmapPlayer(this, p);
            discard(this, p);
        }

        // Absent participants: a placeholder each, from the camera player where there is one.
        QList<KVMeetingPlayer *> placeholders;
        for (const KVMeetingUserInfo &u : unjoined) {
            const KVMeetingUserInfoEx k1 = streamKey(u, 1);
            const KVMeetingUserInfoEx k2 = streamKey(u, 2);
            bool hadCamera = false;
            auto it = findStream(m_mapUserPlayers, k1, true);
            if (it != m_mapUserPlayers.end()) {
                hadCamera = true;
                const QList<KVMeetingPlayer *> players = m_mapUserPlayers.take(KVMeetingUserInfoEx(it.key()));
                KVMeetingPlayer *placeholder = nullptr;
                for (KVMeetingPlayer *p : players) {
                    if (!p)
                        continue;
                    m_lstPlayers.removeAll(p);
                    if (placeholder) {
                        // A further screen's copy: the mirror assignment makes its own.
                        discard(this, p);
                        continue;
                    }
                    recycle(p);
                    placeholder = p;
                    p->m_userInfo = k1;
                    p->setVisible(true);
                    p->showAbsentState();
                    p->m_bCreatedByLayout = true;
                    placeholders.append(p);
                }
            }
            it = findStream(m_mapUserPlayers, k2, false);
            if (it != m_mapUserPlayers.end()) {
                const QList<KVMeetingPlayer *> players = m_mapUserPlayers.take(KVMeetingUserInfoEx(it.key()));
                for (KVMeetingPlayer *p : players) {
                    if (!p)
                        continue;
                    KV_LOG_STREAM("=======2-2m_layoutItems remove", p->m_userInfo);
                    discard(this, p);
                }
                continue;
            }
            if (!hadCamera) {
                KVMeetingPlayer *p = makePlayer(this, k1);
                p->showAbsentState();
                p->show();
                p->setLayoutVisible(true);
                p->m_bCreatedByLayout = true;
                placeholders.append(p);
            }
        }

        // Joined participants: their camera and, while they share it as a stream of its own,
        // their desktop.
        const int desktopMain = centre->meetingInfo().nDesktopSharerMainStreamNum;
        const bool sessionSource = KVVideoSourceInfo::instance()->sessionSourceFlag();
        QList<KVMeetingPlayer *> display;
        QMap<KVMeetingUserInfoEx, bool> visited;
        bool prominent = false;
        const auto dropOwnHidden = [this](const KVMeetingUserInfoEx &k1) {
            const QList<KVMeetingPlayer *> hidden = m_lstOwnHidden;
            m_lstOwnHidden.clear();
            for (KVMeetingPlayer *h : hidden) {
                m_lstPlayers.removeAll(h);
                if (h && m_mapUserPlayers.contains(h->m_userInfo))
                    dropEntry(this, k1, h);
                discard(this, h);
            }
        };
        for (const KVMeetingUserInfo &u : joined) {
            const KVMeetingUserInfoEx k1 = streamKey(u, 1);
            const KVMeetingUserInfoEx k2 = streamKey(u, 2);
            const bool own = isOwnParticipant(u);
            const bool sharer = (u.nRoleFlags & kRoleDesktopSharer) != 0;
            const bool speaker = (u.nRoleFlags & kRoleKeynoteSpeaker) != 0;
            if (own && sessionSource) {
                // The own camera is played hidden, outside the grid.
                const bool kept = std::any_of(m_lstOwnHidden.begin(), m_lstOwnHidden.end(), [&](KVMeetingPlayer *h) {
                    return h && h->m_userInfo.strUserID == u.strUserID;
                });
                if (kept) {
                    if (m_mapUserPlayers.contains(k1))
                        dropEntry(this, k1);
                    continue;
                }
                dropOwnHidden(k1);
                if (m_mapUserPlayers.contains(k1)) {
                    const QList<KVMeetingPlayer *> players = m_mapUserPlayers.take(k1);
                    for (KVMeetingPlayer *p : players) {
                        if (!p)
                            continue;
                        p->hide();
                        m_lstOwnHidden.append(p);
                        m_lstPlayers.removeAll(p);
                    }
                } else {
                    m_lstOwnHidden.append(makePlayer(this, k1));
                }
                continue;
            }
            if (own)
                dropOwnHidden(k1);

            auto it = m_mapUserPlayers.find(k1);
            if (it != m_mapUserPlayers.end() && (it->isEmpty() || !it->first())) {
                dropEntry(this, k1);
                it = m_mapUserPlayers.end();
            }
            if (it != m_mapUserPlayers.end()) {
                KVMeetingPlayer *f = it->first();
                visited.insert(k1, true);
                if (desktopMain == 1 && sharer) {
                    KV_LOG_STREAM("=======4m_userPlayMap.contains(exInfo) USER_DESKT", k1);
                    display.prepend(f);
                    prominent = true;
                } else if (!prominent && speaker) {
                    display.prepend(f);
                } else {
                    display.append(f);
                }
            } else if (desktopMain == 1 && sharer) {
                if (!own) {
                    KVMeetingPlayer *p = makePlayer(this, k1);
                    m_mapUserPlayers.insert(k1, {p});
                    visited.insert(k1, true);
                    display.prepend(p);
                    prominent = true;
                    KV_LOG_STREAM("=======7m_userPlayMap add USER_DESKTOP", k1);
                }
            } else {
                KVMeetingPlayer *p = makePlayer(this, k1);
                m_mapUserPlayers.insert(k1, {p});
                visited.insert(k1, true);
                KV_LOG_STREAM("=======8m_userPlayMap add", k1);
                if (!prominent && speaker)
                    display.prepend(p);
                else
                    display.append(p);
            }

            it = m_mapUserPlayers.find(k2);
            if (it != m_mapUserPlayers.end()) {
                if (sharer && desktopMain == 2 && !it->isEmpty() && it->first()) {
                    KV_LOG_STREAM("=======9m_userPlayMap.contains USER_DESKTOP", k2);
                    display.prepend(it->first());
                    visited.insert(k2, true);
                    // The shared desktop stays first on every later notice, as on the first.
                    prominent = true;
                } else {
                    // Sharing is over: the desktop players go.
                    const QList<KVMeetingPlayer *> players = m_mapUserPlayers.take(k2);
                    for (KVMeetingPlayer *p : players)
                        discard(this, p);
                    KV_LOG_STREAM("=======10m_userPlayMap.contains nStreamNum == 2", k2);
                }
            } else if (sharer && !own && desktopMain == 2) {
                KVMeetingPlayer *p = makePlayer(this, k2);
                m_mapUserPlayers.insert(k2, {p});
                visited.insert(k2, true);
                display.prepend(p);
                prominent = true;
                KV_LOG_STREAM("=======11m_userPlayMap add USER_DESKTOP nStreamNum == 2", k2);
            }
        }

        // Streams of nobody listed: nothing may play them any longer.
        for (auto it = m_mapUserPlayers.begin(); it != m_mapUserPlayers.end();) {
            if (visited.contains(it.key())) {
                ++it;
                continue;
            }
            KV_LOG_STREAM("=======13m_userPlayMap drop", it.key());
            const QList<KVMeetingPlayer *> players = *it;
            it = m_mapUserPlayers.erase(it);
            for (KVMeetingPlayer *p : players) {
                if (p && !placeholders.contains(p) && !m_lstOwnHidden.contains(p))
                    discard(this, p);
            }
        }

        printItems(QStringLiteral("KVMeetingLayoutWidget::updatePlayInfo"), __LINE__);
        if (m_nLayoutType != FloatLayout) {
            for (KVMeetingPlayer *p : m_lstPlayers) {
                if (p && p->parentWidget() != this)
                    p->setParent(this);
            }
        }
        m_lstPlayers = display + placeholders;
        for (KVMeetingPlayer *p : m_lstPlayers) {
            if (!p->isLayoutVisible())
                p->hide();
        }

        // Court roles from the calling list (the last record of a participant counts).
        QHash<QString, const KVUserInfo *> roles;
        for (const KVUserInfo &c : calling)
            roles.insert(identity(c.strDomainCode, c.strUserID), &c);
        if (!roles.isEmpty()) {
            for (KVMeetingPlayer *p : m_lstPlayers) {
                const KVUserInfo *c =
                    roles.value(identity(p->m_userInfo.strUserDomainCode, p->m_userInfo.strUserID), nullptr);
                if (c) {
                    p->m_userInfo.strServiceRoleName = c->strServiceRoleName;
                    p->m_userInfo.nRoleType = c->nServiceRoleType;
                }
            }
        }

        std::sort(m_lstPlayers.begin() + (hasSpecial && !m_lstPlayers.isEmpty() ? 1 : 0), m_lstPlayers.end(),
                  &KVMeetingLayoutWidget::lessByRole);
        printItems(QStringLiteral("KVMeetingLayoutWidget::updatePlayInfo"), __LINE__);
        if (m_nScreenCount >= 3)
            distributeToScreens();
        else if (m_nScreenCount == 2)
            mirrorToSecondScreen();
        if (!(m_nLayoutType & (AutoLayout | SpeakLayout)) && m_nScreenCount <= 1)
            placeItems(m_lstCells, m_nCols, m_nRows, m_nLayoutType);
        else
            setAutoLayout(m_lstPlayers.size());

        // One SDK play per stream, started by its first player; the others draw its session.
        const QSet<KVMeetingPlayer *> absent(placeholders.begin(), placeholders.end());
        for (auto it = m_mapUserPlayers.cbegin(); it != m_mapUserPlayers.cend(); ++it) {
            KV_LOG_STREAM("=======12m_userPlayMap play", it.key());
            int session = 0;
            int index = 0;
            for (KVMeetingPlayer *p : *it) {
                if (!p) {
                    KV_LOG(KV_LOG_INFO, "MeetingPlayer player ptr is null!!!!");
                    continue;
                }
                if (absent.contains(p)) {
                    ++index;
                    continue;
                }
                if (index == 0) {
                    if (!p->isPlaying())
                        p->startPlay();
                    session = p->sessionID();
                }
                if (p->isLayoutVisible())
                    p->attachRender(session);
                else
                    p->detachRender(session);
                ++index;
            }
        }
        for (KVMeetingPlayer *h : m_lstOwnHidden) {
            if (h && h->isValid())
                h->startPlay();
        }
    }

    // Names, roles, microphones and presence of the shown players.
    for (const KVMeetingUserInfo &u : joined) {
        const int presence = centre->userStreamState(u.strUserID);
        for (int stream = 1; stream <= 2; ++stream) {
            const auto it = m_mapUserPlayers.constFind(streamKey(u, stream));
            if (it == m_mapUserPlayers.constEnd())
                continue;
            for (KVMeetingPlayer *p : *it) {
                if (!p || !p->isLayoutVisible())
                    continue;
                p->setUserName(u.strUserName);
                p->setUserRole(u.strServiceRoleName);
                p->setMicStatus(u.nMicStatus);
                p->setBePresent(presence);
            }
        }
    }
}

// ---- stopping and titles ----

void KVMeetingLayoutWidget::stopPlay(int index)
{
    printItems(QStringLiteral("KVMeetingLayoutWidget::stopPlay"), __LINE__);
    int at = 0;
    for (const QList<KVMeetingPlayer *> *list : {&m_lstPlayers, &m_lstMirrorPlayers1, &m_lstMirrorPlayers2}) {
        for (KVMeetingPlayer *p : *list) {
            if (index < 0 || at == index) {
                if (p)
                    recycle(p);
            }
            ++at;
        }
    }
    printItems(QStringLiteral("KVMeetingLayoutWidget::stopPlay"), __LINE__);
}

void KVMeetingLayoutWidget::stopPlay() { stopPlay(-1); }

void KVMeetingLayoutWidget::refreshPlayTitle()
{
    printItems(QStringLiteral("KVMeetingLayoutWidget::refreshPlayTitle"), __LINE__);
    const KVMeetingUserList &joined = KVMeetingCenter::instance()->meetingInfo().lstJoinUser;
    QHash<QString, const KVMeetingUserInfo *> byId;
    byId.reserve(joined.size());
    for (const KVMeetingUserInfo &u : joined)
        byId.insert(identity(u.strUserDomainCode, u.strUserID), &u);
    const auto refresh = [&byId](KVMeetingPlayer *p) {
        if (!p || !p->isValid())
            return;
        const KVMeetingUserInfo *u =
            byId.isEmpty() ? nullptr
                           : byId.value(identity(p->m_userInfo.strUserDomainCode, p->m_userInfo.strUserID), nullptr);
        if (!u) {
            // Not in the meeting (a placeholder, or no meeting yet): the name the player holds.
            p->setUserName(p->m_userInfo.strUserName);
            return;
        }
        p->setUserName(u->strUserName);
        p->setUserRole(u->strServiceRoleName);
        p->setMicStatus(u->nMicStatus);
    };
    const bool all = m_nLayoutType == FloatLayout;
    for (KVMeetingPlayer *p : m_lstPlayers) {
        if (p && (all || !p->isHidden()))
            refresh(p);
    }
    for (const QList<KVMeetingPlayer *> *list : {&m_lstMirrorPlayers1, &m_lstMirrorPlayers2}) {
        for (KVMeetingPlayer *p : *list) {
            if (p && !p->isHidden())
                refresh(p);
        }
    }
}

void KVMeetingLayoutWidget::refreshOwnPreview()
{
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();
    KVMeetingUserInfoEx key;
    key.strUserDomainCode = me.strDomainCode;
    key.strUserID = me.strUserID;
    key.strUserTokenID = me.strUserTokenID;
    key.nStreamNum = 1;
    const auto it = m_mapUserPlayers.constFind(key);
    if (it == m_mapUserPlayers.constEnd())
        return;
    for (KVMeetingPlayer *p : *it) {
        if (p)
            CKvPlayerSdk::instance()->SetCaptureProperty(kCapturePreviewWindow, 1,
                                                         static_cast<intptr_t>(p->renderWinId()), kOwnCapture);
    }
}
