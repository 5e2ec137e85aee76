/*
 * Arranges the participant tiles of a hearing in one of three ways: a paged grid, one large
 * speaker under a row of thumbnails, or tiles lent to a separate float window. All three work on
 * one ordered list, m_lstPlayers, whose first entry is the large tile in the speaker layout. Grid
 * requests, page turns, resizes and the return from a maximised tile pass through placeItems,
 * which stores cells, columns and rows so that the same grid can be laid out again. Tiles are
 * shown and given their stream level through showPlayer and setPlayerStream, which also take
 * account of the mirror windows on other screens.
 */
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/meeting/MirrorLayoutEx.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>

// Placement lines for diagnosis; off unless QT_LOGGING_RULES turns the category's debug on.
Q_LOGGING_CATEGORY(lcMeetingLayout, "jurisline.meetinglayout", QtInfoMsg)

namespace {

using namespace KVMeetingLayout;

constexpr int kSpeakThumbWidth = 180;
constexpr int kSpeakThumbHeight = 100;
// Free width kept beside the thumbnail row in total, half of it (80 pixels) on each side.
constexpr int kSpeakRowMargin = 160;
// Play property 7 pauses (1) or resumes (0, into the given window) the drawing of a session.
constexpr int kPropRenderPause = 7;

// Matches by participant, not by tile, so a stream counts as shown even when the mirror list holds
// a different tile object for it. Null entries are skipped.
bool showsStream(const QList<KVMeetingPlayer *> &players, const KVMeetingUserInfoEx &user)
{
    for (const KVMeetingPlayer *q : players) {
        if (q && q->m_userInfo == user)
            return true;
    }
    return false;
}

} // namespace

KVMeetingLayoutWidget::KVMeetingLayoutWidget(QWidget *parent) : QWidget(parent)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const bool multi = KVVideoSourceInfo::instance()->multiScreen();
    // Starts at 1 or 2 whatever the number of screens; only setScreenCount can bring it to 3, from
    // where the second mirror list is consulted too.
    m_nScreenCount = multi ? std::max(1, std::min(int(screens.size()), 2)) : 1;
    if (multi) {
        // A mirror window for each screen other than the primary one, at most two.
        QScreen *primary = QGuiApplication::primaryScreen();
        // The index handed to each mirror window is its place in the screen list. With screens 0,
        // 1, 2 and 1 as primary, the mirrors get 0 and 2.
        for (int i = 0; i < screens.size(); ++i) {
            if (screens[i] == primary)
                continue;
            if (!m_pMirror1)
                m_pMirror1 = new MirrorLayoutEx(i);
            else if (!m_pMirror2)
                m_pMirror2 = new MirrorLayoutEx(i);
        }
    }
    m_nLayoutType = AutoLayout;
    m_nGridType = AutoLayout;
    m_rcLayout = rectLessBar();
}

KVMeetingLayoutWidget::~KVMeetingLayoutWidget()
{
    // Playing stops first, while the tiles, the float window and the mirrors all still exist.
    stopPlay(-1);
    // setFloatLayout makes this window without a parent, so Qt's child cleanup would not free it.
    // It lets go of its tiles before it is deleted.
    if (m_pFloatWidget) {
        m_pFloatWidget->clearItems();
        delete m_pFloatWidget;
        m_pFloatWidget = nullptr;
    }
    for (MirrorLayoutEx **mirror : {&m_pMirror1, &m_pMirror2}) {
        if (*mirror) {
            (*mirror)->hide();
            delete *mirror;
            *mirror = nullptr;
        }
    }
}

// Height to keep free at the bottom for the tool bar: 0 when the controls are configured away or
// no bar is found. A bar that is merely hidden still counts with its full height.
int KVMeetingLayoutWidget::barHeight() const
{
    if (KVVideoSourceInfo::instance()->isHideDisplayMeetingControl())
        return 0;
    // Looked for among the direct children only: a recursive search walks every tile's children
    // on every placement.
    static const QString kBar = QStringLiteral("widgetBottomTool");
    // The found bar is reused as long as it is still a direct child with the expected name;
    // otherwise it is looked up again.
    if (!m_pBar || m_pBar->parent() != this || m_pBar->objectName() != kBar)
        m_pBar = findChild<QWidget *>(kBar, Qt::FindDirectChildrenOnly);
    return m_pBar ? m_pBar->height() : 0;
}

// The nearest KVMeetingWidget above decides; without one the answer is false.
bool KVMeetingLayoutWidget::isObserverWindow() const
{
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto *meeting = qobject_cast<const KVMeetingWidget *>(w))
            return meeting->isObserver();
    }
    return false;
}

QRect KVMeetingLayoutWidget::rectLessBar() const
{
    // The tiles' coordinates are the grid's own, not its parent's.
    QRect r = rect();
    r.setHeight(r.height() - barHeight());
    return r;
}

// Only entering full screen in the speaker layout lays the tiles out again here; leaving it just
// changes the flag and waits for the next placement.
void KVMeetingLayoutWidget::setFullScreen(bool bFullScreen)
{
    m_bFullScreen = bFullScreen;
    if (bFullScreen && m_nLayoutType == SpeakLayout)
        setSpeakLayout(itemCount());
}

// Only the grid leaves room for the strip, so the speaker layout is not redone. A maximised tile
// is left alone because placeItems would end the maximised state; the new width then applies at
// the next placement.
void KVMeetingLayoutWidget::setRightStripWidth(int px)
{
    m_nRightStrip = qMax(0, px);
    if (!m_bItemMax && !(m_nLayoutType & SpeakLayout))
        placeItems(m_lstCells, m_nCols, m_nRows, m_nLayoutType);
}

void KVMeetingLayoutWidget::setSharingMode(bool bSharing)
{
    m_bSharing = bSharing;
    m_bFullScreen = bSharing;
}

QRect KVMeetingLayoutWidget::calcLayoutRect(int nCols, int nRows)
{
    return calcLayoutRect(nCols, nRows, barHeight());
}

// Area the grid may use, also stored in m_rcLayout. An observer's window keeps the bar's height
// for the tiles. The width never falls below 1, even if the strip is wider than the widget.
QRect KVMeetingLayoutWidget::calcLayoutRect(int nCols, int nRows, int nBar)
{
    QRect r = rect();
    if (!isObserverWindow())
        r.setHeight(r.height() - nBar);
    r.setWidth(qMax(1, r.width() - m_nRightStrip));
    m_rcLayout = KVMeetingLayout::calcLayoutRect(r, nCols, nRows);
    return m_rcLayout;
}

// Goes back to the first page. A type with neither the uniform nor the big-cell bit hides every
// tile and leaves m_nLayoutType as it was. The cell count is returned for uniform types only;
// big-cell types give 0 although they are placed.
int KVMeetingLayoutWidget::setLayoutType(int nType)
{
    m_nPage = 0;
    if (!(nType & UniformBit) && !(nType & BigCellBit)) {
        for (KVMeetingPlayer *p : m_lstPlayers)
            p->setVisible(false);
        return 0;
    }
    int cols = 0;
    int rows = 0;
    const QList<QRect> cells = cellsForType(nType, &cols, &rows);
    const int placed = placeItems(cells, cols, rows, nType);
    return (nType & UniformBit) ? placed : 0;
}

void KVMeetingLayoutWidget::setAutoLayout(int nCount)
{
    m_nPage = 0;
    int cols = 0;
    int rows = 0;
    const QList<QRect> cells = autoCells(nCount, size(), &cols, &rows);
    placeItems(cells, cols, rows, AutoLayout);
}

// Lays the tiles of the current page into the cells, given in grid units rather than pixels. Empty
// cells or a zero column or row count return 0 and change nothing but the maximised flag, so a
// resize before the first layout does no harm.
int KVMeetingLayoutWidget::placeItems(QList<QRect> cells, int nCols, int nRows, int nType)
{
    m_bItemMax = false;
    if (cells.isEmpty() || nCols <= 0 || nRows <= 0)
        return 0;
    const int nCells = cells.size();
    m_nCellsPerPage = nCells;
    const int n = playingCount();
    // Rounded up: 10 participants in 4 cells give 2 + 1 = 3 pages. setItemSize then brings the
    // list to 12 tiles, so the last page shows two empty ones instead of gaps.
    m_nPageCount = n / nCells + (n % nCells ? 1 : 0);
    // Participants may have left since the page was chosen: a page past the last shows nobody.
    m_nPage = std::max(0, std::min(m_nPage, m_nPageCount - 1));
    // The bar is looked for once per placement: the search walks every tile's children.
    const int bar = barHeight();
    m_rcLayout = calcLayoutRect(nCols, nRows, bar);
    setItemSize(m_nCellsPerPage * m_nPageCount);
    m_lstCells = cells;
    m_nCols = nCols;
    m_nRows = nRows;
    // Whole pixels per cell, the remainder staying free: 1000 pixels in 3 columns give 333 each
    // and leave 1. A cell two columns wide starting at column 1 gets x 333 and width 666 inside
    // the layout area.
    const int cellW = m_rcLayout.width() / nCols;
    const int cellH = m_rcLayout.height() / nRows;
    // Takes back tiles lent to the float window and drops any minimum height, which would make
    // setGeometry enlarge a small cell. Qt hides a widget when its parent changes; showPlayer
    // below shows those on the page again.
    for (KVMeetingPlayer *p : m_lstPlayers) {
        if (p->minimumHeight() != 0)
            p->setMinimumHeight(0);
        if (p->parentWidget() != this)
            p->setParent(this);
    }
    if (!(nType & (UniformBit | BigCellBit | AutoLayout)))
        return nCells;
    const bool logPlaces = lcMeetingLayout().isDebugEnabled();

    const int first = m_nPage * m_nCellsPerPage;
    QRect whole = rect();
    whole.setHeight(whole.height() - bar);
    for (int i = 0; i < m_lstPlayers.size(); ++i) {
        KVMeetingPlayer *p = m_lstPlayers[i];
        // Tiles of other pages are hidden and their drawing is paused, but they stay in the list
        // and keep their session.
        if (i < first || i >= first + nCells) {
            showPlayer(p, false, true);
        } else if (nCells == 1) {
            // A single cell ignores m_rcLayout and fills the whole widget above the bar, including
            // the width of the right strip.
            p->setGeometry(whole);
            showPlayer(p, true, true);
        } else {
            const QRect &c = cells.at(i - first);
            const QRect g(m_rcLayout.x() + c.x() * cellW, m_rcLayout.y() + c.y() * cellH, c.width() * cellW,
                          c.height() * cellH);
            p->setGeometry(g);
            if (logPlaces)
                KV_LOG(lcMeetingLayout, "winid:%d,x:%d,y:%d,w:%d,h:%d", i, g.x(), g.y(), g.width(), g.height());
            showPlayer(p, true, true);
        }
    }

    const int s = transcodingLevelFor(nCells);
    const qint64 layoutArea = qint64(m_rcLayout.width()) * m_rcLayout.height();
    for (int i = 0; i < m_lstPlayers.size(); ++i) {
        KVMeetingPlayer *p = m_lstPlayers[i];
        int stream = s;
        if (nType & (UniformBit | AutoLayout)) {
            // A tile gets level 0 if it covers more than 1/4.2, about 24 percent, of the layout
            // area, else 2. In 1000x800, a 2x2 tile has 200000 x 4.2 = 840000, above 800000, so 0;
            // a 3x3 tile of 333x266 reaches about 372000, so 2 unless s is 0.
            const double area = double(p->width()) * p->height() * 4.2;
            stream = (s == 0 || area > double(layoutArea)) ? 0 : 2;
        } else if (i == 0 && nCells >= 4) {
            stream = 0;
        }
        setPlayerStream(p, stream);
    }

    if (m_pFloatWidget) {
        clearFloatStrip();
        // While all tiles float and this widget is hidden, they go straight back to the float
        // window. That call sets m_nLayoutType to FloatLayout, and the lines below put nType back,
        // so the grid is still remembered.
        if (m_bFloatAll && !isVisible())
            setFloatLayout(true);
    }
    if (m_nLayoutType != nType) {
        m_nLayoutType = nType;
        emit layoutInfoChanged();
    }
    refreshPlayTitle();
    // Remembers the last grid for restoreLayout. The speaker and float layouts do not touch it.
    m_nGridType = m_nLayoutType;
    return nCells;
}

// Only adds tiles, never removes any; trimEmptyPlayers does that. The strong focus policy and the
// event filter are what bring clicks and double-clicks to eventFilter.
void KVMeetingLayoutWidget::setItemSize(int nCount)
{
    while (m_lstPlayers.size() < nCount) {
        auto *p = new KVMeetingPlayer(this);
        p->setFocusPolicy(Qt::StrongFocus);
        p->installEventFilter(this);
        p->m_bCreatedByLayout = true;
        p->setLayoutVisible(true);
        p->hide();
        connect(p, &KVMeetingPlayer::setSpeaker, this, &KVMeetingLayoutWidget::setSpeaker);
        m_lstPlayers.append(p);
    }
}

// Starts or pauses the drawing of the tile's session and, if bSetVisible is set, shows or hides
// the widget too. m_bRenderLive ensures the SDK is called only on a change.
void KVMeetingLayoutWidget::showPlayer(KVMeetingPlayer *p, bool bShow, bool bSetVisible)
{
    if (!p)
        return;
    const KVMeetingUserInfoEx &user = p->m_userInfo;
    const bool mirrored = (m_nScreenCount >= 2 && showsStream(m_lstMirrorPlayers1, user)) ||
                          (m_nScreenCount >= 3 && showsStream(m_lstMirrorPlayers2, user));
    // The pause applies to the session, so a stream also shown on a mirror is left drawing.
    // Without a session m_bRenderLive stays as it is, and a later showing can still hand over the
    // window.
    if (!mirrored && p->sessionID() > 0) {
        const bool live = p->m_bRenderLive;
        if (!bShow && live) {
            p->m_bRenderLive = false;
            CKvPlayerSdk::instance()->SetPlayProperty(kPropRenderPause, p->sessionID(), 1, 0);
        } else if (bShow && !live) {
            p->m_bRenderLive = true;
            CKvPlayerSdk::instance()->SetPlayProperty(kPropRenderPause, p->sessionID(), 0,
                                                      static_cast<intptr_t>(p->renderWinId()));
        }
    }
    if (bSetVisible)
        p->setVisible(bShow);
}

// Sets the stream level, where the lower number wins: a thumbnail asking for 2 whose participant
// is on a mirror needing 0 gets 0.
void KVMeetingLayoutWidget::setPlayerStream(KVMeetingPlayer *p, int nStream)
{
    if (!p)
        return;
    const KVMeetingUserInfoEx &user = p->m_userInfo;
    int stream = nStream;
    if (m_nScreenCount >= 2 && showsStream(m_lstMirrorPlayers1, user))
        stream = std::min(stream, transcodingLevelFor(m_lstMirrorPlayers1.size()));
    if (m_nScreenCount >= 3 && showsStream(m_lstMirrorPlayers2, user))
        stream = std::min(stream, transcodingLevelFor(m_lstMirrorPlayers2.size()));
    KVMeetingPlayer *target = p;
    // Several tiles may show one participant. The level goes to the first tile registered for that
    // participant, which need not be p.
    const auto it = m_mapUserPlayers.constFind(user);
    if (it != m_mapUserPlayers.constEnd() && !it->isEmpty() && it->first())
        target = it->first();
    target->setTranscodingLevel(stream);
}

// Counts tiles holding a participant, but reports at least 1, so page counts and layouts always
// have one tile to work with.
int KVMeetingLayoutWidget::playingCount() const
{
    int n = 0;
    for (const KVMeetingPlayer *p : m_lstPlayers) {
        if (p && p->isValid())
            ++n;
    }
    return std::max(n, 1);
}

// Operation 1 goes back, 2 to the first page, 3 forward. With bLoop the ends join: on 3 pages,
// forward from page 2 gives 0 and back from 0 gives 2. Any other value just places the current
// page again.
void KVMeetingLayoutWidget::turnPage(int nOp, bool bLoop)
{
    switch (nOp) {
    case 1:
        if (!bLoop) {
            if (m_nPage > 0)
                --m_nPage;
        } else if (m_nPageCount > 1) {
            m_nPage = m_nPage - 1 < 0 ? m_nPageCount - 1 : m_nPage - 1;
        }
        break;
    case 2:
        m_nPage = 0;
        break;
    case 3:
        if (!bLoop) {
            if (m_nPage < m_nPageCount - 1)
                ++m_nPage;
        } else if (m_nPageCount > 1) {
            m_nPage = m_nPage + 1 >= m_nPageCount ? 0 : m_nPage + 1;
        }
        break;
    default:
        break;
    }
    placeItems(m_lstCells, m_nCols, m_nRows, m_nLayoutType);
}

void KVMeetingLayoutWidget::trimEmptyPlayers(int nKeep)
{
    printItems(QStringLiteral("trimEmptyPlayers"), __LINE__);
    // Removes from the end only and stops at the first tile with a participant, so an empty tile
    // between two occupied ones stays and the order is kept.
    while (m_lstPlayers.size() > nKeep && !m_lstPlayers.last()->isValid()) {
        KVMeetingPlayer *p = m_lstPlayers.takeLast();
        p->hide();
        // Deletion is deferred because this can run inside a tile's own double-click, through
        // eventFilter and setSpeakLayout.
        p->deleteLater();
    }
    printItems(QStringLiteral("trimEmptyPlayers"), __LINE__);
}

void KVMeetingLayoutWidget::clearFloatStrip()
{
    if (m_pFloatWidget)
        m_pFloatWidget->clearItems();
}

// Puts the first tile large below a row of thumbnails. With m_bSpeakFloat set, the others go to
// the float window instead; if everything floats and this widget is hidden, the float window is
// refilled.
void KVMeetingLayoutWidget::setSpeakLayout(int nCount)
{
    m_nPage = 0;
    m_bItemMax = false;
    if (nCount < 1)
        return;
    if (m_bSpeakFloat) {
        setFloatLayout(false);
        return;
    }
    if (m_pFloatWidget && m_bFloatAll && !isVisible()) {
        clearFloatStrip();
        setFloatLayout(true);
        return;
    }
    const QRect r = rect();
    const int W = r.width();
    const int H = r.height() - kSpeakThumbHeight - barHeight();
    m_rcLayout = QRect(0, 0, W, r.height());
    // A width of 1280 gives (1280 - 160) / 180 = 6 thumbnails; below 340 there is no room for one.
    m_nSpeakPerRow = (W - kSpeakRowMargin) / kSpeakThumbWidth;
    m_nSpeakItems = std::min(m_nSpeakPerRow, nCount - 1);
    setItemSize(1);
    KVMeetingPlayer *speaker = m_lstPlayers.first();
    speaker->setMinimumHeight(0);
    if (speaker->parentWidget() != this)
        speaker->setParent(this);
    if (nCount == 1) {
        speaker->setGeometry(r);
    } else {
        layoutSpeakItems();
        const QRect g(0, kSpeakThumbHeight, W, H);
        speaker->setGeometry(g);
        KV_LOG(lcMeetingLayout, "winid:0,x:%d,y:%d,w:%d,h:%d", g.x(), g.y(), g.width(), g.height());
    }
    showPlayer(speaker, true, true);
    setPlayerStream(speaker, 0);
    trimEmptyPlayers(nCount);
    clearFloatStrip();
    if (m_nLayoutType != SpeakLayout) {
        m_nLayoutType = SpeakLayout;
        emit layoutInfoChanged();
    }
    refreshPlayTitle();
}

void KVMeetingLayoutWidget::layoutSpeakItems()
{
    const int players = m_lstPlayers.size();
    // Pulls the first thumbnail back when the row would run past the last tile. With 10 tiles and
    // 6 per row, a start of 5 becomes 4, showing 4 to 9. It never goes below 1, since tile 0 is
    // the speaker.
    if (m_nSpeakPerRow - players + m_nSpeakFirst > 0)
        m_nSpeakFirst = std::max(players - m_nSpeakPerRow, 1);
    const int k = std::min(m_nSpeakPerRow, players - 1);
    // Centres the row with at least 80 pixels on each side. For a width of 1280 and 6 thumbnails:
    // (1280 - 1080 - 160) / 2 + 80 = 100, with 100 left on the right too.
    const int x0 = m_rcLayout.x() + (m_rcLayout.width() - k * kSpeakThumbWidth - kSpeakRowMargin) / 2 +
                   kSpeakRowMargin / 2;
    for (int i = 1; i < players; ++i) {
        KVMeetingPlayer *p = m_lstPlayers[i];
        if (i >= m_nSpeakFirst && i < m_nSpeakFirst + m_nSpeakPerRow) {
            p->setMinimumHeight(0);
            if (p->parentWidget() != this)
                p->setParent(this);
            p->setGeometry(x0 + (i - m_nSpeakFirst) * kSpeakThumbWidth, 0, kSpeakThumbWidth, kSpeakThumbHeight);
            showPlayer(p, true, true);
            setPlayerStream(p, 2);
        } else {
            showPlayer(p, false, true);
        }
    }
}

// Repeats the position formula of layoutSpeakItems, so a change to one must be made in both. With
// no tiles the count is held at 0 and the rectangle has no width.
QRect KVMeetingLayoutWidget::speakRowRect() const
{
    const int k = std::max(0, std::min(m_nSpeakPerRow, int(m_lstPlayers.size()) - 1));
    const int x0 = m_rcLayout.x() + (m_rcLayout.width() - k * kSpeakThumbWidth - kSpeakRowMargin) / 2 +
                   kSpeakRowMargin / 2;
    return QRect(x0, 0, k * kSpeakThumbWidth, kSpeakThumbHeight);
}

// Moves the row on by one tile until the last is shown: with 10 tiles and 6 per row the start goes
// from 1 to 4 at most. Returns 0 whether or not it moved.
int KVMeetingLayoutWidget::nextSpeakItems()
{
    const int players = m_lstPlayers.size();
    if (m_nLayoutType == SpeakLayout && m_nSpeakPerRow > 0 && m_nSpeakPerRow < players &&
        m_nSpeakFirst < players - m_nSpeakPerRow) {
        ++m_nSpeakFirst;
        layoutSpeakItems();
    }
    return 0;
}

int KVMeetingLayoutWidget::prevSpeakItems()
{
    const int players = m_lstPlayers.size();
    // Stops at 1, so the speaker never also appears as a thumbnail.
    if (m_nLayoutType == SpeakLayout && m_nSpeakPerRow > 0 && m_nSpeakPerRow < players && m_nSpeakFirst > 1) {
        --m_nSpeakFirst;
        layoutSpeakItems();
    }
    return 0;
}

// Lends tiles to the float window, made on first use and then kept. With bAll every tile goes
// there; otherwise the first stays here at full size. m_bFloatAllPlayers sends all of them
// whatever bAll says.
int KVMeetingLayoutWidget::setFloatLayout(bool bAll)
{
    m_nPage = 0;
    if (!m_pFloatWidget) {
        m_pFloatWidget = new KVMeetingFloatWidget;
        connect(m_pFloatWidget, &KVMeetingFloatWidget::disableBgPlay, this, &KVMeetingLayoutWidget::disableBgPlay);
        connect(this, &KVMeetingLayoutWidget::setSpeaker, m_pFloatWidget, &KVMeetingFloatWidget::setSpeaker);
    }
    m_pFloatWidget->setAllPlayers(bAll);
    m_pFloatWidget->setMouseTracking(false);
    if (!m_pFloatWidget->isVisible()) {
        m_pFloatWidget->attachTo();
        m_pFloatWidget->show();
    }
    // Set here but never cleared; only restoreLayout with bLeaveFloat ends this state.
    if (bAll)
        m_bFloatAll = true;
    if (m_bFloatAllPlayers) {
        if (!m_lstPlayers.isEmpty())
            m_pFloatWidget->setPlayers(m_lstPlayers);
    } else {
        const QList<KVMeetingPlayer *> strip = m_lstPlayers.mid(bAll ? 0 : 1);
        if (!strip.isEmpty())
            m_pFloatWidget->setPlayers(strip);
        if (!bAll && !m_lstPlayers.isEmpty()) {
            KVMeetingPlayer *p = m_lstPlayers.first();
            // Changing the parent hides the tile, so showPlayer has to follow.
            p->setParent(this);
            p->setGeometry(rectLessBar());
            showPlayer(p, true, true);
            setPlayerStream(p, 0);
        }
    }
    trimEmptyPlayers(0);
    if (m_nLayoutType != FloatLayout) {
        m_nLayoutType = FloatLayout;
        emit layoutInfoChanged();
    }
    refreshPlayTitle();
    return 0;
}

int KVMeetingLayoutWidget::restoreLayout(bool bLeaveFloat)
{
    // Cleared before the grid is placed; otherwise placeItems would send the tiles back to the
    // float window while this widget is still hidden.
    if (bLeaveFloat)
        m_bFloatAll = false;
    if (m_nGridType & AutoLayout) {
        setAutoLayout(playingCount());
        emit layoutInfoChanged();
    } else if (m_nGridType & (UniformBit | BigCellBit)) {
        setLayoutType(m_nGridType);
        emit layoutInfoChanged();
    }
    return 0;
}

void KVMeetingLayoutWidget::setSpeakFloat(bool b)
{
    m_bSpeakFloat = b;
    if (b && (m_nLayoutType & SpeakLayout))
        setSpeakLayout(playingCount());
}

// Only sets the flags; the tiles move at the next layout call.
void KVMeetingLayoutWidget::setFloatMode(bool b)
{
    m_bSpeakFloat = b;
    m_bFloatAllPlayers = b;
}

void KVMeetingLayoutWidget::fitMaximizedItem()
{
    if (!m_bItemMax)
        return;
    // Maximising hides all other tiles, so the first visible one is the maximised one. While the
    // window itself is hidden no tile counts as visible and nothing is resized.
    for (KVMeetingPlayer *p : m_lstPlayers) {
        if (p->isVisible()) {
            p->setGeometry(rectLessBar());
            return;
        }
    }
}

void KVMeetingLayoutWidget::setScreenCount(int n)
{
    if (n == m_nScreenCount)
        return;
    m_nScreenCount = n;
    m_bScreenChanged = 1;
    ensureMirrorWindows(n);
    updatePlayInfo();
}

void KVMeetingLayoutWidget::printItems(const QString &strFunction, int nLine) const
{
    if (!lcMeetingLayout().isDebugEnabled())
        return;
    KV_LOG(lcMeetingLayout, "Begin: Print Items[ %d ].....Function:   %s   line:   %d", int(m_lstPlayers.size()),
           kvDebugText(strFunction).constData(), nLine);
    for (int i = 0; i < m_lstPlayers.size(); ++i) {
        const KVMeetingPlayer *p = m_lstPlayers[i];
        KV_LOG(lcMeetingLayout, "index:   %d  name:   %s   streamindex:  %d   show:  %s", i,
               kvDebugText(p->m_userInfo.strUserName).constData(), p->m_userInfo.nStreamNum,
               p->isLayoutVisible() ? "true" : "false");
    }
    KV_LOG(lcMeetingLayout, "End: Print Items...................");
}

// Despite the name, bEnable true resumes the drawing and false pauses it. The tile's visibility is
// not changed, and an unknown participant is ignored.
void KVMeetingLayoutWidget::disableBgPlay(KVMeetingUserInfoEx userinfo, bool bEnable)
{
    const auto it = m_mapUserPlayers.constFind(userinfo);
    if (it != m_mapUserPlayers.constEnd() && !it->isEmpty())
        showPlayer(it->first(), bEnable, false);
}

// Limits the volume to 0 to 100, so 150 becomes 100. A negative index means every tile; an index
// past the end does nothing.
void KVMeetingLayoutWidget::setVolume(int value, int index)
{
    value = std::max(0, std::min(value, 100));
    if (index < 0) {
        for (KVMeetingPlayer *p : m_lstPlayers)
            p->setVolume(value);
    } else if (index < m_lstPlayers.size()) {
        m_lstPlayers[index]->setVolume(value);
    }
}

void KVMeetingLayoutWidget::setVolume(int value) { setVolume(value, -1); }

// Tracks the focused tile and switches a double-clicked one between maximised and normal. The
// events are only observed and still reach the tile.
bool KVMeetingLayoutWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of every tile passes here (moves and resizes on each placement): the cast only
    // for the two that matter.
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    auto *player = qobject_cast<KVMeetingPlayer *>(watched);
    if (!player)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        m_nCurrentIndex = m_lstPlayers.indexOf(player);
        emit currentItemChanged(m_nCurrentIndex);
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        const bool floatingAll = m_bFloatAll && m_pFloatWidget && m_pFloatWidget->isVisible();
        if (m_nLayoutType != 0x101 && m_nLayoutType != FloatLayout && m_lstPlayers.contains(player) &&
            m_lstPlayers.size() >= 2 && !floatingAll) {
            // Whether another tile is visible decides the direction: if so, the clicked one is
            // maximised; if it is alone, the previous layout returns.
            bool otherVisible = false;
            for (KVMeetingPlayer *q : m_lstPlayers) {
                if (q != player && q->isVisible())
                    otherVisible = true;
            }
            if (otherVisible) {
                for (KVMeetingPlayer *q : m_lstPlayers) {
                    if (q == player)
                        continue;
                    setPlayerStream(q, 2);
                    q->hide();
                }
                m_bItemMax = true;
                emit layoutInfoChanged();
                player->setGeometry(rectLessBar());
                // Done after the others were set to 2: if another tile shows the same participant,
                // both calls reach the same target and the last one, 0, must win.
                setPlayerStream(player, 0);
            } else {
                if (m_nLayoutType & SpeakLayout)
                    setSpeakLayout(playingCount());
                else
                    placeItems(m_lstCells, m_nCols, m_nRows, m_nLayoutType);
                m_bItemMax = false;
                emit layoutInfoChanged();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KVMeetingLayoutWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isFullScreen())
        emit exitFullScreen();
    QWidget::keyPressEvent(event);
}

void KVMeetingLayoutWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Moved inside its window: the players' render windows are X windows of their own and move
    // only when told.
    if (isWindow())
        return;
    for (KVMeetingPlayer *p : m_lstPlayers) {
        // Tiles lent to the float window have another parent and do not move with this widget.
        if (p->parentWidget() == this)
            p->followRenderWindow();
    }
}

void KVMeetingLayoutWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_bItemMax) {
        // The number of thumbnails per row depends on the width, so the row starts again at the
        // first one.
        m_nSpeakFirst = 1;
        if (m_nLayoutType & SpeakLayout)
            setSpeakLayout(playingCount());
        else
            placeItems(m_lstCells, m_nCols, m_nRows, m_nLayoutType);
    } else {
        // A maximised tile is only refitted; a full placement would bring back the hidden tiles
        // and end the maximised state.
        fitMaximizedItem();
    }
}
