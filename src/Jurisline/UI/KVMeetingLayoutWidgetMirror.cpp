// KVMeetingLayoutWidget: the players of further screens. Two screens show every participant
// again on the second screen; three screens split them between two mirror windows by who shares
// the desktop. A mirror player is a further entry of its stream in m_mapUserPlayers and draws the
// stream's play session; placeholders of absent participants get copies outside the map.
// GUI thread only.
#include "Jurisline/UI/KVMeetingLayoutWidgetGrid.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/KVMeetingFloatWidget.h"
#include "Jurisline/UI/KVMeetingLayoutWidget.h"

#include <algorithm>

namespace {

using namespace KVMeetingLayout;

// Single bits of nRoleFlags, tested with &, so one participant can hold both.
constexpr int kRoleKeynoteSpeaker = 0x100000;
constexpr int kRoleDesktopSharer = 0x100;

// Makes a hidden player owned by w, which also filters its events. It is not entered in
// m_mapUserPlayers: mirrorPlayer does that, while copies of placeholders stay out.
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

// Places players in a centred grid of 16:9 cells on a mirror window, the last row centred.
int placeOnMirror(KVMeetingLayoutWidget *w, QWidget *window, QList<KVMeetingPlayer *> &players, int nMax)
{
    // Players from index n on get no cell and are hidden in the loop below.
    const int n = std::min(int(players.size()), nMax);
    if (!window || n <= 0)
        return 0;
    const QPair<int, int> grid = bestGridForCount(n, window->size());
    const int rows = grid.first;
    const int cols = grid.second;
    if (rows <= 0 || cols <= 0)
        return 0;
    const QRect area = calcLayoutRect(QRect(QPoint(0, 0), window->size()), cols, rows);
    const int cellW = area.width() / cols;
    const int cellH = area.height() / rows;
    // Players before index full sit in complete rows; the rest are shifted by offset. With 5
    // players in 3 columns of 640 pixels, full is 3 and offset is (1920 - 2 * 640) / 2 = 320. When
    // the last row is complete, full equals n and offset goes unused.
    const int full = (n / cols) * cols;
    const int offset = (area.width() - (n % cols) * cellW) / 2;
    // Chosen by the number of placed players, so one stream number holds for the whole window: 4
    // players use 0, 5 use 2.
    const int stream = n < 5 ? 0 : 2;
    for (int i = 0; i < players.size(); ++i) {
        KVMeetingPlayer *p = players[i];
        if (!p)
            continue;
        // A minimum height left from elsewhere would override a lower cell height in setGeometry.
        p->setMinimumHeight(0);
        // Only on a real change, as setParent hides the widget; show() below brings it back.
        if (p->parentWidget() != window)
            p->setParent(window);
        if (i < n) {
            p->setGeometry(area.x() + (i % cols) * cellW + (i < full ? 0 : offset), area.y() + (i / cols) * cellH, cellW,
                           cellH);
            p->show();
        } else {
            p->hide();
        }
        w->setPlayerStream(p, stream);
    }
    if (!window->isVisible())
        window->show();
    w->refreshPlayTitle();
    return n;
}

} // namespace

// Finds or makes the user's player for a mirror window. nScreen is both the index into the user's
// list and the number of the mirror list to fill. A missing entry is appended at the end: a list
// with one entry, asked for screen 1, gets its second. An unknown user gets a new list through
// operator[].
KVMeetingPlayer *KVMeetingLayoutWidget::mirrorPlayer(const KVMeetingUserInfoEx &user, int nScreen)
{
    QList<KVMeetingPlayer *> &list = m_mapUserPlayers[user];
    KVMeetingPlayer *p = nScreen >= 0 && nScreen < list.size() ? list[nScreen] : nullptr;
    if (p) {
        p->setLayoutVisible(true);
    } else {
        p = makePlayer(this, user);
        list.append(p);
    }
    // Reused players are added too, because mirrorToSecondScreen and distributeToScreens empty
    // these lists before they refill them.
    if (nScreen == 1)
        m_lstMirrorPlayers1.append(p);
    else if (nScreen == 2)
        m_lstMirrorPlayers2.append(p);
    return p;
}

// Any number other than 1 means the second mirror. The limit is the list's own size, so no player
// is hidden for lack of a cell.
int KVMeetingLayoutWidget::MirrorEx(int nScreen)
{
    QList<KVMeetingPlayer *> &players = nScreen == 1 ? m_lstMirrorPlayers1 : m_lstMirrorPlayers2;
    return placeOnMirror(this, nScreen == 1 ? m_pMirror1 : m_pMirror2, players, int(players.size()));
}

// Shows at most 25 players; from the 26th on they are hidden.
int KVMeetingLayoutWidget::autoLayoutMirror() { return placeOnMirror(this, m_pMirror1, m_lstMirrorPlayers1, 25); }

// Rebuilds the first mirror list from scratch: the old players are retired, then each valid grid
// player gets its counterpart. With a screen count other than 2 only the retiring happens.
int KVMeetingLayoutWidget::mirrorToSecondScreen()
{
    // A copy, since the member is emptied before the old players are handled.
    const QList<KVMeetingPlayer *> previous = m_lstMirrorPlayers1;
    m_lstMirrorPlayers1.clear();
    for (KVMeetingPlayer *p : previous) {
        if (!p)
            continue;
        // Placeholder copies are in no map and would never be found again, so they are deleted.
        // Players from the map are only hidden and wait there for mirrorPlayer to reuse them.
        if (p->m_bCreatedByLayout) {
            p->stopPlay();
            p->clear();
            p->hide();
            p->deleteLater();
        } else {
            p->setLayoutVisible(false);
            p->hide();
        }
    }
    if (m_nScreenCount == 2 && !m_lstPlayers.isEmpty()) {
        for (KVMeetingPlayer *p : m_lstPlayers)
            p->setLayoutVisible(true);
        for (KVMeetingPlayer *p : m_lstPlayers) {
            if (!p->isValid())
                continue;
            if (p->m_bCreatedByLayout) {
                // An absent participant: a placeholder of its own, outside the map.
                KVMeetingPlayer *copy = makePlayer(this, p->m_userInfo);
                copy->showAbsentState();
                copy->show();
                // Marks the copy for deletion on the next call; without the flag it would only be
                // hidden and copies would pile up.
                copy->m_bCreatedByLayout = true;
                m_lstMirrorPlayers1.append(copy);
            } else {
                mirrorPlayer(p->m_userInfo, 1);
            }
        }
    }
    if (m_pMirror1) {
        for (KVMeetingPlayer *p : m_lstMirrorPlayers1)
            if (p->parentWidget() != m_pMirror1)
                p->setParent(m_pMirror1);
        if (!m_lstMirrorPlayers1.isEmpty())
            autoLayoutMirror();
    }
    return 0;
}

// Shares the players out between the grid and two mirrors. Both mirror lists are emptied first,
// then refilled by whether someone shares the desktop, whether that is this user, and the number
// of players. With a screen count other than 3 they stay empty.
void KVMeetingLayoutWidget::distributeToScreens()
{
    for (QList<KVMeetingPlayer *> *list : {&m_lstMirrorPlayers1, &m_lstMirrorPlayers2}) {
        for (KVMeetingPlayer *p : *list) {
            if (!p)
                continue;
            p->setLayoutVisible(false);
            p->hide();
        }
        list->clear();
    }
    if (m_nScreenCount == 3 && !m_lstPlayers.isEmpty()) {
        // Undoes what off() did in an earlier pass; the cases below switch players off anew.
        for (KVMeetingPlayer *p : m_lstPlayers)
            if (p)
                p->setLayoutVisible(true);
        const KVUserInfo &mine = KVMineInfo::instance()->userInfo();
        // Serves twice: isMe compares players with it, and mirrorPlayer takes it as the key of
        // this user's own stream.
        KVMeetingUserInfoEx me;
        me.strUserDomainCode = mine.strDomainCode;
        me.strUserID = mine.strUserID;
        me.strUserName = mine.strUserName;
        me.nStreamNum = 1;
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        bool sharing = false;
        // One participant with the bit is enough.
        for (const KVMeetingUserInfo &u : centre->meetingInfo().lstJoinUser)
            sharing = sharing || (u.nRoleFlags & kRoleDesktopSharer);
        const auto holds = [](KVMeetingPlayer *p) { return p && p->isValid(); };
        const auto isMe = [&me](KVMeetingPlayer *p) { return p->m_userInfo.isSameUser(me); };
        const auto off = [](KVMeetingPlayer *p) { p->setLayoutVisible(false); };
        const int n = m_lstPlayers.size();
        if (!sharing) {
            if (n == 1) {
                // A lone player appears on both mirrors and stays in the grid.
                if (holds(m_lstPlayers[0])) {
                    mirrorPlayer(m_lstPlayers[0]->m_userInfo, 1);
                    mirrorPlayer(m_lstPlayers[0]->m_userInfo, 2);
                }
            } else if (n == 2) {
                // The first player keeps the grid; the second moves to both mirrors, whoever it
                // is.
                KVMeetingPlayer *last = m_lstPlayers[1];
                if (holds(last)) {
                    off(last);
                    mirrorPlayer(last->m_userInfo, 1);
                    mirrorPlayer(last->m_userInfo, 2);
                }
            } else if (n == 3) {
                // This user goes to mirror 2, the first other to mirror 1, and the remaining one
                // stays in the grid. For the list A, me, B: A is on mirror 1, me on mirror 2, B in
                // the grid.
                mirrorPlayer(me, 2);
                bool firstOther = true;
                for (KVMeetingPlayer *p : m_lstPlayers) {
                    if (!holds(p))
                        continue;
                    if (isMe(p)) {
                        off(p);
                    } else if (firstOther) {
                        firstOther = false;
                        off(p);
                        mirrorPlayer(p->m_userInfo, 1);
                    }
                }
            } else {
                // Four or more, as an empty list was ruled out above. Mirror 1 gets all of them,
                // the grid keeps only index 0, and this user goes to mirror 2.
                for (int i = 0; i < n; ++i) {
                    KVMeetingPlayer *p = m_lstPlayers[i];
                    if (!p)
                        continue;
                    mirrorPlayer(p->m_userInfo, 1);
                    if (i > 0)
                        off(p);
                }
                mirrorPlayer(me, 2);
            }
        } else if (centre->isDesktopSharer(KVMeetingUserInfo(mine))) {
            // While this user shares, no valid player stays visible in the grid; the mirrors take
            // them over.
            for (KVMeetingPlayer *p : m_lstPlayers)
                if (holds(p))
                    off(p);
            if (n == 1) {
                mirrorPlayer(m_lstPlayers[0]->m_userInfo, 1);
                mirrorPlayer(m_lstPlayers[0]->m_userInfo, 2);
            } else if (n == 2) {
                for (KVMeetingPlayer *p : m_lstPlayers)
                    if (holds(p))
                        mirrorPlayer(p->m_userInfo, isMe(p) ? 2 : 1);
            } else {
                // Mirror 2 shows this user unless a player holds the keynote bit; with several
                // such players the last in the list wins.
                KVMeetingUserInfoEx second = me;
                for (KVMeetingPlayer *p : m_lstPlayers) {
                    if (!p) {
                        KV_LOG(KV_LOG_INFO, "MeetingPlayer player ptr is null!!!!");
                        continue;
                    }
                    mirrorPlayer(p->m_userInfo, 1);
                    if (p->m_userInfo.nRoleFlags & kRoleKeynoteSpeaker)
                        second = p->m_userInfo;
                }
                mirrorPlayer(second, 2);
            }
        } else if (n == 3) {
            // Someone else shares: the first player moves to both mirrors and the other two keep
            // the grid. With one or two players no case applies and the mirrors stay empty.
            off(m_lstPlayers[0]);
            mirrorPlayer(m_lstPlayers[0]->m_userInfo, 1);
            mirrorPlayer(m_lstPlayers[0]->m_userInfo, 2);
        } else if (n > 3) {
            // The second player is shown on mirror 2 and stays in the grid as well.
            off(m_lstPlayers[0]);
            mirrorPlayer(m_lstPlayers[0]->m_userInfo, 1);
            mirrorPlayer(m_lstPlayers[1]->m_userInfo, 2);
        }
    }
    if (m_pMirror1)
        for (KVMeetingPlayer *p : m_lstMirrorPlayers1)
            if (p->parentWidget() != m_pMirror1)
                p->setParent(m_pMirror1);
    if (m_pMirror2)
        for (KVMeetingPlayer *p : m_lstMirrorPlayers2)
            if (p->parentWidget() != m_pMirror2)
                p->setParent(m_pMirror2);
    // An empty list leaves its mirror window untouched, neither shown nor hidden.
    if (m_pMirror1 && !m_lstMirrorPlayers1.isEmpty())
        MirrorEx(1);
    if (m_pMirror2 && !m_lstMirrorPlayers2.isEmpty())
        MirrorEx(2);
}
