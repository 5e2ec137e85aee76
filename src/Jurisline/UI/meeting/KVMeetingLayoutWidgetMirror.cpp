// The layout widget's mirror windows: the players each further screen shows, and how they are
// placed there.
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/MirrorLayoutEx.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMap>
#include <QPair>
#include <QScreen>

#include <algorithm>

// Fills the windows of the second and third screen with players and tiles them there. With two
// screens mirrorToSecondScreen copies the whole main list; with three distributeToScreens picks
// who goes where. Both empty their mirror lists, refill them through mirrorPlayer, move the
// players into the window, lay them out and leave visibility to showMirrorWindows. They share
// m_mapUserPlayers, which keeps stream players for reuse between passes. updatePlayInfo calls them
// before it starts the plays, because the layout-visible flags set here decide which players get a
// render attached.
Q_DECLARE_LOGGING_CATEGORY(lcMeetingLayout)

namespace {

using namespace KVMeetingLayout;

// These bits match kRoleDesktopSharer and kRoleKeynoteSpeaker in KVMeetingLayoutWidgetSync.cpp,
// which orders the list this code relies on; change them together.
constexpr int kDesktopSharerFlag = 0x100;
constexpr int kKeynoteSpeakerFlag = 0x100000;

bool holdsParticipant(const KVMeetingPlayer *p) { return p && p->isValid(); }

// Only a uniform table has a real last row to centre; a big cell makes the row count of the
// trailing cells meaningless.
bool isUniform(const QList<QRect> &cells)
{
    // Cells are measured in table units, so an ordinary tile is 1 by 1 and a large one might be 2
    // by 2.
    for (const QRect &c : cells) {
        if (c.width() != 1 || c.height() != 1)
            return false;
    }
    return true;
}

} // namespace

// The new player belongs to no list or map yet: the caller has to register it, or no later pass
// finds it.
KVMeetingPlayer *KVMeetingLayoutWidget::newMirrorPlayer(const KVMeetingUserInfoEx &user)
{
    auto *p = new KVMeetingPlayer(this);
    p->m_userInfo = user;
    p->setUserName(user.strUserName);
    connect(p, &KVMeetingPlayer::setSpeaker, this, &KVMeetingLayoutWidget::setSpeaker);
    p->setFocusPolicy(Qt::StrongFocus);
    p->installEventFilter(this);
    p->hide();
    // This flag is separate from the widget being shown: updatePlayInfo attaches the stream's
    // session to flagged players and detaches the others.
    p->setLayoutVisible(true);
    return p;
}

// Looks for a reusable player at index nScreen of the stream's list, where index 0 is normally the
// main grid's player. With [main, copy], screen 1 reuses copy, while screen 2 finds no index 2 and
// appends a third player. A stream not yet in the map gets an entry here.
KVMeetingPlayer *KVMeetingLayoutWidget::mirrorPlayer(const KVMeetingUserInfoEx &user, int nScreen)
{
    QList<KVMeetingPlayer *> list = m_mapUserPlayers.value(user);
    KVMeetingPlayer *p = nullptr;
    if (nScreen >= 0 && nScreen < list.size() && list[nScreen]) {
        p = list[nScreen];
        p->setLayoutVisible(true);
    } else {
        p = newMirrorPlayer(user);
        list.append(p);
    }
    // value() returned a copy of the list, so the extended one must be written back; insert
    // replaces the old entry.
    m_mapUserPlayers.insert(user, list);
    if (nScreen == 1)
        m_lstMirrorPlayers1.append(p);
    else if (nScreen == 2)
        m_lstMirrorPlayers2.append(p);
    return p;
}

int KVMeetingLayoutWidget::MirrorEx(int nScreen)
{
    if (nScreen != 1 && nScreen != 2)
        return 0;
    QList<KVMeetingPlayer *> &players = nScreen == 1 ? m_lstMirrorPlayers1 : m_lstMirrorPlayers2;
    MirrorLayoutEx *window = nScreen == 1 ? m_pMirror1 : m_pMirror2;
    const int count = players.size();
    if (!window || count == 0)
        return 0;
    // The pair holds rows first and columns second, the reverse of the argument order of
    // calcLayoutRect.
    const QPair<int, int> grid = bestGridForCount(count, window->size());
    const int rows = grid.first;
    const int cols = grid.second;
    if (rows <= 0 || cols <= 0)
        return 0;
    // The qualification is needed: the member calcLayoutRect hides the free function, and it
    // measures this widget instead of the mirror window.
    const QRect area = KVMeetingLayout::calcLayoutRect(QRect(0, 0, window->width(), window->height()), cols, rows);
    const int cellW = area.width() / cols;
    const int cellH = area.height() / rows;
    // The minimum height is lifted first because Qt would not let setGeometry make a tile smaller
    // than it. Changing the parent also hides a widget, so each tile is shown again after it is
    // placed.
    for (KVMeetingPlayer *p : players) {
        p->setMinimumHeight(0);
        p->setParent(window);
        p->hide();
    }
    // Counts the tiles in complete rows, not the rows. With 5 players in 3 columns it is 3, so
    // tiles 3 and 4 are shifted; in an area 900 wide with cells of 300 they move right by (900 -
    // 600) / 2 = 150.
    const int fullRows = count / cols * cols;
    const int lastRowOffset = (area.width() - (count % cols) * cellW) / 2;
    for (int i = 0; i < count; ++i) {
        KVMeetingPlayer *p = players[i];
        const int offset = i < fullRows ? 0 : lastRowOffset;
        const QRect g(area.x() + (i % cols) * cellW + offset, area.y() + (i / cols) * cellH, cellW, cellH);
        p->setGeometry(g);
        p->show();
        KV_LOG(lcMeetingLayout, "MirrorEx:  %d  winid:  %d ,x: %d ,y: %d ,w: %d ,h: %d", nScreen, i, g.x(), g.y(),
               g.width(), g.height());
    }
    const int stream = transcodingLevelFor(count);
    for (KVMeetingPlayer *p : players)
        setPlayerStream(p, stream);
    // Has to follow show(), as refreshPlayTitle skips mirror players that are explicitly hidden.
    refreshPlayTitle();
    return count;
}

// Differs from MirrorEx in that cells may be of unequal size and at most 25 players are
// considered; returns 0 without placing anything when there is no window or no cell.
int KVMeetingLayoutWidget::autoLayoutMirror()
{
    if (!m_pMirror1)
        return 0;
    QList<KVMeetingPlayer *> &players = m_lstMirrorPlayers1;
    const int n = std::min(int(players.size()), 25);
    int cols = 0;
    int rows = 0;
    const QList<QRect> cells = autoCells(n, size(), &cols, &rows);
    if (cells.isEmpty() || cols <= 0 || rows <= 0)
        return 0;
    const QRect area = KVMeetingLayout::calcLayoutRect(QRect(0, 0, m_pMirror1->width(), m_pMirror1->height()), cols, rows);
    const int cellW = area.width() / cols;
    const int cellH = area.height() / rows;
    for (KVMeetingPlayer *p : players) {
        p->setMinimumHeight(0);
        p->setParent(m_pMirror1);
        p->hide();
    }
    const int nCells = cells.size();
    // Index of the first tile to centre. Seven uniform cells in 3 columns give 6, so only the last
    // one moves; with a large cell it equals nCells and nothing moves.
    const int shiftFrom = isUniform(cells) ? nCells / cols * cols : nCells;
    const int lastRowOffset = (area.width() - (nCells % cols) * cellW) / 2;
    for (int i = 0; i < nCells && i < players.size(); ++i) {
        const QRect &c = cells[i];
        const int offset = i >= shiftFrom ? lastRowOffset : 0;
        // Table units become pixels here: with cells of 400 by 225, a 2 by 2 cell at column 1, row
        // 0 starts 400 right of the area's left edge and measures 800 by 450.
        const QRect g(area.x() + c.x() * cellW + offset, area.y() + c.y() * cellH, c.width() * cellW,
                      c.height() * cellH);
        players[i]->setGeometry(g);
        players[i]->show();
        KV_LOG(lcMeetingLayout, "autoLayoutMirror MirrorEx:  1  winid:  %d ,x: %d ,y: %d ,w: %d ,h: %d", i, g.x(),
               g.y(), g.width(), g.height());
    }
    const int stream = transcodingLevelFor(nCells);
    // Runs over the whole list, not just the placed players: those without a cell stay in the list
    // but hidden, and get the same stream level.
    for (int i = 0; i < players.size(); ++i) {
        players[i]->setVisible(i < nCells);
        setPlayerStream(players[i], stream);
    }
    refreshPlayTitle();
    return nCells;
}

// Rebuilds the second screen's list from nothing on each call. The result is 0 whatever was
// placed.
int KVMeetingLayoutWidget::mirrorToSecondScreen()
{
    for (KVMeetingPlayer *p : qAsConst(m_lstMirrorPlayers1)) {
        // Placeholders made below are not in m_mapUserPlayers, so this list is the last place to
        // reach them and they are deleted here.
        if (p->m_bCreatedByLayout) {
            p->stopPlay();
            // deleteLater waits for the event loop, so the timer is ended now and cannot fire on
            // the emptied player in between.
            if (p->m_nRestartTimer) {
                p->killTimer(p->m_nRestartTimer);
                p->m_nRestartTimer = 0;
            }
            p->m_bCreatedByLayout = false;
            p->m_userInfo = KVMeetingUserInfoEx();
            p->hide();
            p->deleteLater();
        } else {
            // Stream players stay in the map for reuse. mirrorPlayer sets the flag again for those
            // still wanted; the others are detached by updatePlayInfo.
            p->setLayoutVisible(false);
            p->hide();
        }
    }
    m_lstMirrorPlayers1.clear();

    if (m_nScreenCount == 2 && !m_lstPlayers.isEmpty()) {
        // A three-screen distribution may have switched some main players off; with two screens
        // the main grid shows them all again.
        for (KVMeetingPlayer *p : qAsConst(m_lstPlayers)) {
            if (p)
                p->setLayoutVisible(true);
        }
        for (KVMeetingPlayer *p : qAsConst(m_lstPlayers)) {
            if (!holdsParticipant(p))
                continue;
            if (p->m_bCreatedByLayout) {
                // An absent participant: a placeholder of its own, outside the stream map.
                KVMeetingPlayer *q = newMirrorPlayer(p->m_userInfo);
                q->showAbsentState();
                q->show();
                q->setLayoutVisible(true);
                // Marks the copy as a placeholder, which is how the next pass knows to delete it.
                q->m_bCreatedByLayout = true;
                m_lstMirrorPlayers1.append(q);
            } else {
                mirrorPlayer(p->m_userInfo, 1);
            }
        }
    }
    if (m_pMirror1) {
        for (KVMeetingPlayer *p : qAsConst(m_lstMirrorPlayers1))
            p->setParent(m_pMirror1);
    }
    if (!m_lstMirrorPlayers1.isEmpty() && m_pMirror1)
        autoLayoutMirror();
    showMirrorWindows();
    return 0;
}

// Chooses by the number of main players and by who shares the desktop: nobody, this user, or
// someone else. A player switched off leaves the main grid, while its copies on other screens are
// separate widgets. The order of m_lstPlayers matters, since updatePlayInfo puts a shared desktop
// or keynote speaker first.
void KVMeetingLayoutWidget::distributeToScreens()
{
    for (QList<KVMeetingPlayer *> *list : {&m_lstMirrorPlayers1, &m_lstMirrorPlayers2}) {
        for (KVMeetingPlayer *p : qAsConst(*list)) {
            p->setLayoutVisible(false);
            p->hide();
        }
        list->clear();
    }

    if (m_nScreenCount == 3 && !m_lstPlayers.isEmpty()) {
        for (KVMeetingPlayer *p : qAsConst(m_lstPlayers)) {
            if (p)
                p->setLayoutVisible(true);
        }
        const KVUserInfo &mine = KVMineInfo::instance()->userInfo();
        KVMeetingUserInfoEx me;
        me.strUserID = mine.strUserID;
        me.strUserDomainCode = mine.strDomainCode;
        me.strUserName = mine.strUserName;
        // Stream 1 is the camera, as in updatePlayInfo. The key serves to recognise the own player
        // and to request the own picture for screen 2.
        me.nStreamNum = 1;

        KVMeetingCenter *centre = KVMeetingCenter::instance();
        bool sharing = false;
        for (const KVMeetingUserInfo &user : centre->meetingUsers()) {
            if (user.nRoleFlags & kDesktopSharerFlag)
                sharing = true;
        }
        const int n = m_lstPlayers.size();
        const auto off = [](KVMeetingPlayer *p) { p->setLayoutVisible(false); };
        const auto toScreen = [this](KVMeetingPlayer *p, int nScreen) { mirrorPlayer(p->m_userInfo, nScreen); };

        if (!sharing) {
            if (n == 1) {
                KVMeetingPlayer *p = m_lstPlayers[0];
                if (holdsParticipant(p)) {
                    toScreen(p, 1);
                    toScreen(p, 2);
                }
            } else if (n == 2) {
                // The first player keeps the main screen to itself, and the second fills both
                // further screens.
                KVMeetingPlayer *p = m_lstPlayers[1];
                if (holdsParticipant(p)) {
                    off(p);
                    toScreen(p, 1);
                    toScreen(p, 2);
                }
            } else if (n == 3) {
                // Each screen gets one picture. For [A, me, B] the own camera goes to screen 2, A
                // to screen 1, and B remains on the main screen.
                mirrorPlayer(me, 2);
                bool otherPlaced = false;
                for (KVMeetingPlayer *p : qAsConst(m_lstPlayers)) {
                    if (!holdsParticipant(p))
                        continue;
                    if (p->m_userInfo == me) {
                        off(p);
                    } else if (!otherPlaced) {
                        otherPlaced = true;
                        off(p);
                        toScreen(p, 1);
                    }
                }
            } else {
                // From four players on, screen 1 shows everybody, the main screen only the first,
                // and screen 2 the own camera.
                for (int i = 0; i < n; ++i) {
                    KVMeetingPlayer *p = m_lstPlayers[i];
                    if (!holdsParticipant(p))
                        continue;
                    toScreen(p, 1);
                    if (i > 0)
                        off(p);
                }
                mirrorPlayer(me, 2);
            }
        } else if (centre->isDesktopSharer(me)) {
            // While this user shares, the main grid is emptied and the participants appear on the
            // further screens only.
            for (KVMeetingPlayer *p : qAsConst(m_lstPlayers)) {
                if (holdsParticipant(p))
                    off(p);
            }
            if (n == 1) {
                if (holdsParticipant(m_lstPlayers[0])) {
                    toScreen(m_lstPlayers[0], 1);
                    toScreen(m_lstPlayers[0], 2);
                }
            } else if (n == 2) {
                for (KVMeetingPlayer *p : qAsConst(m_lstPlayers)) {
                    if (holdsParticipant(p))
                        toScreen(p, p->m_userInfo == me ? 2 : 1);
                }
            } else {
                // Screen 1 shows everybody and screen 2 the keynote speaker, or the own camera
                // when nobody has that flag. If several players carry it, the last one in the list
                // is taken.
                const KVMeetingPlayer *keynote = nullptr;
                for (KVMeetingPlayer *p : qAsConst(m_lstPlayers)) {
                    if (!p) {
                        KV_LOG(KV_LOG_INFO, "MeetingPlayer player ptr is null!!!!");
                        continue;
                    }
                    if (!p->isValid())
                        continue;
                    toScreen(p, 1);
                    if (p->m_userInfo.nRoleFlags & kKeynoteSpeakerFlag)
                        keynote = p;
                }
                mirrorPlayer(keynote ? keynote->m_userInfo : me, 2);
            }
        } else if (n == 3) {
            // Someone else shares: the first player leaves the main screen for both further ones,
            // and the other two stay. With one or two players no branch applies, so the mirror
            // lists stay empty and their windows hidden.
            if (holdsParticipant(m_lstPlayers[0])) {
                off(m_lstPlayers[0]);
                toScreen(m_lstPlayers[0], 1);
                toScreen(m_lstPlayers[0], 2);
            }
        } else if (n > 3) {
            if (holdsParticipant(m_lstPlayers[0])) {
                off(m_lstPlayers[0]);
                toScreen(m_lstPlayers[0], 1);
            }
            // Unlike the first player, the second is not switched off, so it shows on the main
            // screen and on screen 2.
            if (holdsParticipant(m_lstPlayers[1]))
                toScreen(m_lstPlayers[1], 2);
        }
    }

    if (m_pMirror1) {
        for (KVMeetingPlayer *p : qAsConst(m_lstMirrorPlayers1))
            p->setParent(m_pMirror1);
    }
    if (m_pMirror2) {
        for (KVMeetingPlayer *p : qAsConst(m_lstMirrorPlayers2))
            p->setParent(m_pMirror2);
    }
    if (!m_lstMirrorPlayers1.isEmpty() && m_pMirror1)
        MirrorEx(1);
    if (!m_lstMirrorPlayers2.isEmpty() && m_pMirror2)
        MirrorEx(2);
    showMirrorWindows();
}

// The screen count is tested as well as the list because mirrorToSecondScreen leaves
// m_lstMirrorPlayers2 as it was: after going from three screens to two, only the count hides the
// second mirror window.
void KVMeetingLayoutWidget::showMirrorWindows()
{
    if (m_pMirror1)
        m_pMirror1->setVisible(m_nScreenCount >= 2 && !m_lstMirrorPlayers1.isEmpty());
    if (m_pMirror2)
        m_pMirror2->setVisible(m_nScreenCount >= 3 && !m_lstMirrorPlayers2.isEmpty());
}

void KVMeetingLayoutWidget::ensureMirrorWindows(int nCount)
{
    // Windows are only added here, never removed; a lower nCount returns at once.
    if ((nCount < 2 || m_pMirror1) && (nCount < 3 || m_pMirror2))
        return;
    // Further screens not yet covered, from left to right (screens at the same left edge in
    // their order).
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    QMap<QPair<int, int>, int> byLeftEdge;
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i] == primary)
            continue;
        if ((m_pMirror1 && m_pMirror1->screenIndex() == i) || (m_pMirror2 && m_pMirror2->screenIndex() == i))
            continue;
        // The index is part of the key so that screens stacked at the same left edge, such as
        // (1920, 1) and (1920, 2), do not overwrite each other.
        byLeftEdge.insert(qMakePair(screens[i]->geometry().x(), i), i);
    }
    // QMap yields the indexes by ascending key, so a screen at -1920 gets the first window and one
    // at 1920 the second. The else keeps one screen from receiving both. With too few screens a
    // pointer stays null, which the layout methods check for.
    for (int index : byLeftEdge) {
        if (nCount >= 2 && !m_pMirror1)
            m_pMirror1 = new MirrorLayoutEx(index);
        else if (nCount >= 3 && !m_pMirror2)
            m_pMirror2 = new MirrorLayoutEx(index);
    }
}
