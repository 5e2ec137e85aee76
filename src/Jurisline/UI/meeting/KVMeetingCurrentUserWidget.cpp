/*
 * A change signalled by the meeting centre passes through the model, which turns it into row
 * inserts, moves or removals, and the list view then asks the delegate to paint the rows. In the
 * opposite direction, mouse events reach the delegate, which works out which button was hit and
 * emits a signal that the panel passes on. The model keeps its joined list and a list of hashes
 * index for index, and its row numbers depend on the joined section being brought up to date
 * before the invited one is addressed. A raised hand is tracked by timer id in two maps, so it
 * outlives row moves and list resets. The delegate works out button places twice, once for
 * painting and once for clicks, and the two calculations have to agree.
 */
#include "Jurisline/UI/meeting/KVMeetingCurrentUserWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "ui_KVMeetingCurrentUserWidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QTimerEvent>

#include <cmath>

namespace {

// Values of nJoinStatus that the list tells apart. Everything other than kJoined goes to the
// invited section, and kBeingCalled there gives the taller row.
constexpr int kJoined = 2;
constexpr int kBeingCalled = 4;
constexpr int kRowHeight = 46;
// Twice kRowHeight, so halving a called row (92 / 2 = 46) leaves an upper band laid out exactly
// like an ordinary row.
constexpr int kCalledRowHeight = 92;
constexpr int kIconSide = 16;
constexpr int kButtonSide = 20;
constexpr int kHangUpSide = 36;

// The status fields an update brings into a listed participant.
void takeStatus(KVMeetingUserInfo &stored, const KVMeetingUserInfo &who)
{
    // nListenStatus is not among these fields; changeJoined copies it separately. The identity
    // texts are overwritten too, so a joined row's fingerprint has to be computed again after this
    // call.
    stored.strUserDomainCode = who.strUserDomainCode;
    stored.strUserID = who.strUserID;
    stored.strUserTokenID = who.strUserTokenID;
    stored.strUserName = who.strUserName;
    stored.nDevType = who.nDevType;
    stored.nMuteStatus = who.nMuteStatus;
    stored.nMicStatus = who.nMicStatus;
    stored.nCameraStatus = who.nCameraStatus;
    stored.nJoinStatus = who.nJoinStatus;
    stored.nSequence = who.nSequence;
    stored.nRoleFlags = who.nRoleFlags;
}

// Keeps the order of the given list, so the filtered rows appear in the same order as in the
// centre's lists.
QList<KVMeetingUserInfo> matching(const QList<KVMeetingUserInfo> &users, const QString &words)
{
    if (words.isEmpty())
        return users;
    QList<KVMeetingUserInfo> kept;
    for (const KVMeetingUserInfo &user : users) {
        if (KVMeetingUserItemModel::matches(user, words))
            kept.append(user);
    }
    return kept;
}

// Tells a participant row from the separator, whose Qt::UserRole value is a plain string.
bool isParticipant(const QVariant &value) { return value.userType() == qMetaTypeId<KVMeetingUserInfo>(); }

// The logged-in user's own row: the same user id and domain code.
bool isSelf(const KVMeetingUserInfo &who)
{
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    return who.strUserID == self.strUserID && who.strUserDomainCode == self.strDomainCode;
}

// The style picks the Active picture for an auto-raise button under the pointer, which is the
// state drawButton sets. Buttons without a hover look pass the same path twice.
QIcon twoPictures(const char *normal, const char *active)
{
    QIcon icon;
    icon.addFile(QLatin1String(normal), QSize(), QIcon::Normal);
    icon.addFile(QLatin1String(active), QSize(), QIcon::Active);
    return icon;
}

} // namespace

// ---- the model ----

KVMeetingUserItemModel::KVMeetingUserItemModel(QObject *parent) : QAbstractListModel(parent)
{
    // Direct connections run the slots inside the centre's emit, so the rows are already up to
    // date when the emit returns.
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    connect(centre, &KVMeetingCenter::meetingUserInfoChanged, this, &KVMeetingUserItemModel::meetingUserInfoChanged,
            Qt::DirectConnection);
    connect(centre, &KVMeetingCenter::meetingUserRaiseHand, this, &KVMeetingUserItemModel::meetingUserRaiseHand,
            Qt::DirectConnection);
}

KVMeetingUserItemModel::~KVMeetingUserItemModel() = default;

bool KVMeetingUserItemModel::matches(const KVMeetingUserInfo &who, const QString &words)
{
    return words.isEmpty() || who.strUserName.contains(words) || who.strUserTokenID.contains(words) ||
           who.strUserID.contains(words);
}

int KVMeetingUserItemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The separator counts as a row while someone is invited: 3 joined and 2 invited give 3 + 1 +
    // 2 = 6 rows, 3 joined and none invited give 3.
    const int invited = m_lstUnjoinedUsers.size();
    return m_lstJoinedUsers.size() + (invited > 0 ? 1 + invited : 0);
}

QVariant KVMeetingUserItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return QVariant();
    const int joined = m_lstJoinedUsers.size();
    const int invited = m_lstUnjoinedUsers.size();
    const int row = index.row();
    // Stays null for the separator. With 3 joined and 2 invited, rows 0 to 2 read the joined list,
    // row 3 is the separator, rows 4 and 5 read invited entries 0 and 1 (row - 3 - 1), and row 6
    // gets an invalid value.
    const KVMeetingUserInfo *who = nullptr;
    if (row >= 0 && row < joined)
        who = &m_lstJoinedUsers.at(row);
    else if (invited > 0 && row > joined && row <= joined + invited)
        who = &m_lstUnjoinedUsers.at(row - joined - 1);
    else if (invited == 0 || row != joined)
        return QVariant();

    switch (role) {
    case Qt::DisplayRole:
        // The number comes from m_nInvitedShown and not from the list's size, so the text changes
        // together with the signal that announces it.
        return who ? who->strUserName : tr("Unjoin user(%1)").arg(m_nInvitedShown);
    case Qt::UserRole:
        return who ? QVariant::fromValue(*who) : QVariant(tr("Unjoin user(%1)").arg(m_nInvitedShown));
    case HandShownRole:
        return who ? m_lstHandShown.contains(*who) : false;
    default:
        return QVariant();
    }
}

Qt::ItemFlags KVMeetingUserItemModel::flags(const QModelIndex &index) const
{
    // Without flags the separator can be neither selected nor made current.
    if (index.isValid() && !m_lstUnjoinedUsers.isEmpty() && index.row() == m_lstJoinedUsers.size())
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

void KVMeetingUserItemModel::setFilterWords(QString strKeyWords)
{
    // Equal words cause no reset, so the view's selection and scroll position survive. A null
    // string equals the empty one here.
    if (strKeyWords == m_strFilterWords)
        return;
    m_strFilterWords = strKeyWords;
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    // Both sections are read again from the centre inside one reset, since a new search can change
    // many rows at once. Hand timers are keyed by timer id and not by row, so a running blink
    // carries on across the reset.
    beginResetModel();
    m_lstJoinedUsers = matching(centre->meetingUsers(), m_strFilterWords);
    // joinedIndexOf uses a position in this list as a row of the joined list, so both need the
    // same length and order.
    m_joinedFingerprints.clear();
    for (const KVMeetingUserInfo &who : qAsConst(m_lstJoinedUsers))
        m_joinedFingerprints.append(fingerprintOf(who));
    m_lstUnjoinedUsers = matching(centre->unjoinedUsers(), m_strFilterWords);
    m_nInvitedShown = m_lstUnjoinedUsers.size();
    endResetModel();
}

KVMeetingUserItemModel::Fingerprint KVMeetingUserItemModel::fingerprintOf(const KVMeetingUserInfo &who)
{
    // The same three texts are hashed for a stored row and for a searched participant, so equal
    // texts give equal hashes.
    return {qHash(who.strUserDomainCode), qHash(who.strUserID), qHash(who.strUserTokenID)};
}

int KVMeetingUserItemModel::joinedIndexOf(const KVMeetingUserInfo &who) const
{
    // Equal participants share the domain and the user id or the token id, so their hashes too.
    const Fingerprint wanted = fingerprintOf(who);
    // Integer comparisons rule out most rows cheaply. The full comparison still decides, because
    // different texts can share a hash.
    for (int row = 0; row < m_joinedFingerprints.size(); ++row) {
        const Fingerprint &at = m_joinedFingerprints.at(row);
        if (at.domain == wanted.domain && (at.id == wanted.id || at.token == wanted.token) &&
            m_lstJoinedUsers.at(row) == who)
            return row;
    }
    return -1;
}

void KVMeetingUserItemModel::insertJoined(int row, const KVMeetingUserInfo &who)
{
    // Both lists change between the begin and end calls, so a view that reads the model on the end
    // signal finds them in step.
    beginInsertRows(QModelIndex(), row, row);
    m_lstJoinedUsers.insert(row, who);
    m_joinedFingerprints.insert(row, fingerprintOf(who));
    endInsertRows();
}

void KVMeetingUserItemModel::removeJoined(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    m_lstJoinedUsers.removeAt(row);
    m_joinedFingerprints.remove(row);
    endRemoveRows();
}

void KVMeetingUserItemModel::meetingUserInfoChanged(const KVMeetingUserInfo &who)
{
    // A participant outside the search leaves the rows untouched. setFilterWords reads the
    // centre's lists again when the words change.
    if (!matches(who, m_strFilterWords))
        return;
    if (who.nJoinStatus == kJoined)
        changeJoined(who);
    else
        changeUnjoined(who);
}

void KVMeetingUserItemModel::changeUnjoined(const KVMeetingUserInfo &who)
{
    // Leaving the joined section comes first: the row numbers below are counted from the joined
    // size after the removal.
    const int was = joinedIndexOf(who);
    if (was >= 0)
        removeJoined(was);
    const int joined = m_lstJoinedUsers.size();
    const int at = m_lstUnjoinedUsers.indexOf(who);
    // Someone already invited is updated in place, which keeps the arrival order.
    if (at >= 0) {
        takeStatus(m_lstUnjoinedUsers[at], who);
        // A mute status of 0 settles the request to speak, so a hand still blinking is ended.
        if (who.nMuteStatus == 0)
            endRaisedHand(who);
        // Skips the joined rows and the separator: with 3 joined, invited entry 1 is row 3 + 1 + 1
        // = 5.
        const QModelIndex changed = index(joined + 1 + at);
        emit dataChanged(changed, changed);
        return;
    }
    // The invited section only grows at its end; the separator comes with its first row.
    const int invited = m_lstUnjoinedUsers.size();
    // Two rows are announced at once, the separator at `joined` and the participant below it. The
    // shown count is set before endInsertRows, so the separator reads 1 the first time the view
    // asks for it.
    if (invited == 0) {
        beginInsertRows(QModelIndex(), joined, joined + 1);
        m_lstUnjoinedUsers.append(who);
        m_nInvitedShown = 1;
        endInsertRows();
        return;
    }
    // The new row lies after the existing ones: 3 joined and 2 invited give row 3 + 1 + 2 = 6.
    beginInsertRows(QModelIndex(), joined + 1 + invited, joined + 1 + invited);
    m_lstUnjoinedUsers.append(who);
    endInsertRows();
    recountInvited();
}

void KVMeetingUserItemModel::recountInvited()
{
    const int invited = m_lstUnjoinedUsers.size();
    // Nothing is announced when the separator already shows this number.
    if (invited == m_nInvitedShown)
        return;
    m_nInvitedShown = invited;
    // With nobody invited there is no separator row left to report.
    if (invited > 0) {
        const QModelIndex separator = index(m_lstJoinedUsers.size());
        emit dataChanged(separator, separator);
    }
}

void KVMeetingUserItemModel::changeJoined(const KVMeetingUserInfo &who)
{
    // The invited entry goes before the participant is placed above, otherwise the same person
    // would be listed in both sections.
    const int invitedAt = m_lstUnjoinedUsers.indexOf(who);
    if (invitedAt >= 0) {
        const int joined = m_lstJoinedUsers.size();
        // The last invited participant takes the separator along, so two rows are removed: with 3
        // joined, rows 3 and 4.
        if (m_lstUnjoinedUsers.size() == 1) {
            beginRemoveRows(QModelIndex(), joined, joined + 1);
            m_lstUnjoinedUsers.removeAt(invitedAt);
            m_nInvitedShown = 0;
            endRemoveRows();
        } else {
            beginRemoveRows(QModelIndex(), joined + 1 + invitedAt, joined + 1 + invitedAt);
            m_lstUnjoinedUsers.removeAt(invitedAt);
            endRemoveRows();
            recountInvited();
        }
    }
    const int row = joinedIndexOf(who);
    if (row >= 0) {
        // This reference is finished with before placeUpdated, which may move the row.
        KVMeetingUserInfo &stored = m_lstJoinedUsers[row];
        takeStatus(stored, who);
        stored.nListenStatus = who.nListenStatus;
        // takeStatus may have written a different user id or token id, and an old hash would make
        // later searches miss this row.
        m_joinedFingerprints[row] = fingerprintOf(stored);
        if (who.nMuteStatus == 0)
            endRaisedHand(who);
        // Sent while the participant is still at `row`; the placing that follows may move it
        // elsewhere.
        emit dataChanged(index(row), index(row));
        placeUpdated(row);
    } else {
        placeNew(who);
    }
    // Runs after every joined change, because placing somebody else can push the user's own row
    // away from row 1.
    placeSelf();
}

void KVMeetingUserItemModel::moveJoined(int from, int to)
{
    // Qt does not accept a move of a row onto its own place, so this case ends before
    // beginMoveRows.
    if (from == to)
        return;
    // Qt wants the row before which the moved one lands, counted before it is taken out, whereas
    // `to` is its final row. Moving 1 to 3 therefore passes 4, and moving 3 to 1 passes 1.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_lstJoinedUsers.move(from, to);
    // Taking out and inserting at the final index has the same effect as QList::move, so the
    // hashes stay beside their participants.
    const Fingerprint moved = m_joinedFingerprints.takeAt(from);
    m_joinedFingerprints.insert(to, moved);
    endMoveRows();
}

void KVMeetingUserItemModel::placeNew(const KVMeetingUserInfo &who)
{
    const int joined = m_lstJoinedUsers.size();
    int at = joined;
    // Tested before the initiator bit, so somebody who has both goes to the top.
    if (who.nRoleFlags & KeynoteSpeakerFlag) {
        at = 0;
    } else if (who.nRoleFlags & InitiatorFlag) {
        // Row 1 leaves the top for the keynote speaker. With a single row present the flags are
        // compared as numbers: a keynote speaker's 0x100000 exceeds an initiator's 0x10, so the
        // newcomer goes below, while a row with flags 0 ends up beneath the newcomer.
        if (joined >= 2)
            at = 1;
        else if (joined == 1)
            at = m_lstJoinedUsers.at(0).nRoleFlags > who.nRoleFlags ? 1 : 0;
        else
            at = 0;
    } else {
        // Below the nearest participant above the end with a smaller sequence number; last when
        // none has one. Inserted there at once: the same rows as an append and a move.
        for (int row = joined - 1; row >= 0; --row) {
            // With sequences 1, 4, 7 a newcomer with 5 passes 7, stops at 4 and gets row 2. The
            // comparison is strict, so a newcomer with 4 stops at 1 and lands above its equal.
            if (m_lstJoinedUsers.at(row).nSequence < who.nSequence) {
                at = row + 1;
                break;
            }
        }
    }
    insertJoined(at, who);
}

// Works on the values already stored in the row, so it has to follow takeStatus. The row is moved
// at most once.
void KVMeetingUserItemModel::placeUpdated(int row)
{
    const int flags = m_lstJoinedUsers.at(row).nRoleFlags;
    const int sequence = m_lstJoinedUsers.at(row).nSequence;
    if (flags & KeynoteSpeakerFlag) {
        moveJoined(row, 0);
        return;
    }
    // An initiator is pulled up from below but not pushed down, so rows 0 and 1 stay as they are.
    if (flags & InitiatorFlag) {
        if (row > 1)
            moveJoined(row, 1);
        return;
    }
    // Looks upwards for the nearest smaller sequence. With 1, 5, 6, 3 and row 3 updated, 6 and 5
    // are passed, 1 is found at row 0 and the participant moves to row 1. If the smaller one is
    // directly above, the search goes on downwards.
    for (int above = row - 1; above >= 0; --above) {
        if (m_lstJoinedUsers.at(above).nSequence < sequence) {
            if (above + 1 < row) {
                moveJoined(row, above + 1);
                return;
            }
            break;
        }
    }
    // Moves below the following rows whose sequence is not larger. With 1, 6, 3, 4, 9 and row 1
    // updated, 3 and 4 are passed and 9 stops it, so the target is row 3. Without such a row the
    // target stays `row` and moveJoined does nothing.
    int target = row;
    for (int below = row + 1; below < m_lstJoinedUsers.size() && m_lstJoinedUsers.at(below).nSequence <= sequence;
         ++below)
        target = below;
    moveJoined(row, target);
}

void KVMeetingUserItemModel::placeSelf()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const KVMeetingUserInfo self = centre->selfUser();
    // A user who is the keynote speaker belongs at row 0 and is left there. With fewer than two
    // rows there is no row 1 to move to.
    if (centre->isKeynoteSpeaker(self) || m_lstJoinedUsers.size() <= 1)
        return;
    // The search words may have filtered the user's own row out, in which case nothing moves.
    const int row = joinedIndexOf(self);
    if (row >= 0)
        moveJoined(row, 1);
}

int KVMeetingUserItemModel::rowOf(const KVMeetingUserInfo &who) const
{
    const int joined = joinedIndexOf(who);
    if (joined >= 0)
        return joined;
    const int invited = m_lstUnjoinedUsers.indexOf(who);
    // The added 1 stands for the separator, which is present whenever an invited entry was found.
    return invited >= 0 ? m_lstJoinedUsers.size() + 1 + invited : -1;
}

void KVMeetingUserItemModel::reportChanged(const KVMeetingUserInfo &who)
{
    // A hand can still be blinking for somebody the search has filtered out, and then there is no
    // row to repaint.
    const int row = rowOf(who);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void KVMeetingUserItemModel::meetingUserRaiseHand(const KVMeetingUserInfo &who)
{
    // One hand per participant: a repeated signal while the first is open starts no second timer
    // and asks no second question.
    for (const KVMeetingUserInfo &raised : qAsConst(m_mapHandTimers)) {
        if (raised == who)
            return;
    }
    if (joinedIndexOf(who) < 0)
        return;
    // The timer's id links the participant and the tick count. The first tick comes one interval
    // later, so the row starts with the device icon.
    const int timer = startTimer(kvIntervalMs(KVInterval::HandRaiseBlink), Qt::CoarseTimer);
    m_mapHandTimers.insert(timer, who);
    m_mapHandTicks.insert(timer, 0);

    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (!centre->selfIsChair()) {
        // Only a manager may let anybody speak, so nobody else is asked: the hand ends when the
        // question would have timed out.
        QTimer::singleShot(kvIntervalMs(KVInterval::HandRaiseQuestion), this, [this, timer, who] {
            // The hand may have ended earlier and Qt may have given its timer id to another one,
            // so the participant is compared as well as the id. With `this` as context the call is
            // dropped if the model is gone.
            if (m_mapHandTimers.value(timer) == who)
                endRaisedHand(who);
        });
        return;
    }
    // The question runs a nested loop in which the panel, and this model with it, may go.
    QPointer<KVMeetingUserItemModel> alive(this);
    // The box counts its time-out down on the interval table's scale itself.
    const int answer = KVMessageBox::question(
        nullptr, tr("Tip"), tr("User %1 request to close mute, Agreest?").arg(who.strUserName), tr("Agree"),
        tr("No Agree"), kvIntervalDefaultMs(KVInterval::HandRaiseQuestion), KVMessageBox::TopRight);
    // Once the model is destroyed no member may be touched, so this check comes before the rest.
    if (!alive)
        return;
    // Answers other than Ok send nothing to the centre and just end the hand.
    if (answer == QDialogButtonBox::Ok)
        centre->setUserMute(who, true);
    // A status update during the question may have ended the hand already; a second call finds no
    // timer and merely reports the row again.
    endRaisedHand(who);
}

void KVMeetingUserItemModel::timerEvent(QTimerEvent *event)
{
    const auto hand = m_mapHandTimers.constFind(event->timerId());
    // Timers that are not a raised hand's are left to the base class.
    if (hand == m_mapHandTimers.constEnd()) {
        QAbstractListModel::timerEvent(event);
        return;
    }
    // A copy, so the value stays valid whatever the listeners of dataChanged do to the map.
    const KVMeetingUserInfo who = hand.value();
    // Odd ticks show the hand and even ones take it away: shown at tick 1, hidden at 2, shown at
    // 3.
    const int ticks = ++m_mapHandTicks[event->timerId()];
    if (ticks % 2 == 1)
        m_lstHandShown.prepend(who);
    else
        m_lstHandShown.removeAll(who);
    reportChanged(who);
}

// `who` is read again after the erase, so callers must not pass a reference into m_mapHandTimers.
void KVMeetingUserItemModel::endRaisedHand(const KVMeetingUserInfo &who)
{
    for (auto hand = m_mapHandTimers.begin(); hand != m_mapHandTimers.end(); ++hand) {
        if (hand.value() == who) {
            // The key is used for the timer and the tick count before the erase makes the iterator
            // invalid. The loop has to stop right after it for the same reason.
            killTimer(hand.key());
            m_mapHandTicks.remove(hand.key());
            m_mapHandTimers.erase(hand);
            break;
        }
    }
    // Runs even when no timer was found, and takes the hand away if the last tick left it showing.
    m_lstHandShown.removeAll(who);
    reportChanged(who);
}

// ---- the delegate ----

KVMeetingUserItemDelegate::KVMeetingUserItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_more(twoPictures(":/Image/more.png", ":/Image/more_hover.png")),
      m_microOn(twoPictures(":/Image/micro_open.png", ":/Image/micro_open.png")),
      m_microOff(twoPictures(":/Image/micro_close.png", ":/Image/micro_close.png")),
      m_cameraOn(twoPictures(":/Image/shipin.png", ":/Image/shipin.png")),
      m_cameraOff(twoPictures(":/Image/guanbishipin.png", ":/Image/guanbishipin.png")),
      m_call(twoPictures(":/Image/meeting_call.png", ":/Image/meeting_call_hover.png")),
      m_hangUp(twoPictures(":/Image/hangup.png", ":/Image/hangup.png"))
{
}

QSize KVMeetingUserItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::UserRole);
    if (!value.isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    // The height follows the join status, so a participant's row grows from 46 to 92 pixels while
    // being called.
    const bool called = isParticipant(value) && value.value<KVMeetingUserInfo>().nJoinStatus == kBeingCalled;
    return QSize(option.rect.width(), called ? kCalledRowHeight : kRowHeight);
}

void KVMeetingUserItemDelegate::drawButton(QPainter *painter, const QRect &rect, const QIcon &icon, int iconSide) const
{
    QStyleOptionToolButton button;
    button.rect = rect;
    button.iconSize = QSize(iconSide, iconSide);
    button.icon = icon;
    button.toolButtonStyle = Qt::ToolButtonIconOnly;
    button.arrowType = Qt::NoArrow;
    button.features = QStyleOptionToolButton::HasMenu;
    button.subControls = QStyle::SC_None;
    button.activeSubControls = QStyle::SC_None;
    // Auto-raise together with mouse-over is what makes the style choose the icon's Active
    // picture.
    button.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
    // Painting receives no pointer position, so this relies on the one editorEvent stored last.
    // Both are in viewport coordinates.
    if (rect.contains(m_ptMouse))
        button.state |= QStyle::State_MouseOver;
    // The delegate's parent serves as the style's widget; with a parent that is not a widget the
    // style gets null.
    QApplication::style()->drawComplexControl(QStyle::CC_ToolButton, &button, painter,
                                              qobject_cast<QWidget *>(parent()));
}

void KVMeetingUserItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::UserRole);
    if (!value.isValid())
        return;
    // The separator is a line of text without icon or buttons.
    if (!isParticipant(value)) {
        painter->save();
        QFont font = QApplication::font();
        font.setPixelSize(14);
        font.setWeight(75);
        painter->setFont(font);
        painter->setPen(QColor(255, 255, 255, 205));
        painter->drawText(option.rect.adjusted(16, 2, -4, -2), Qt::AlignLeft | Qt::AlignVCenter, value.toString());
        painter->restore();
        return;
    }

    const KVMeetingUserInfo who = value.value<KVMeetingUserInfo>();
    const bool manager = KVMeetingCenter::instance()->selfIsChair();
    const QRect row = option.rect;
    const int height = row.height();
    const bool called = who.nJoinStatus == kBeingCalled;
    // The part of the row that holds icon, name and buttons: the upper half of a called row,
    // otherwise the full height.
    const int band = called ? height / 2 : height;
    painter->save();

    const QRect iconRect(row.left() + 16, row.top() + (band - kIconSide) / 2, kIconSide, kIconSide);
    // Starts with its left edge on the row's right edge and is shifted left before each button is
    // drawn. With the row's right edge at 299, a manager sees more at 256, microphone at 220 and
    // camera at 184. Its last position also bounds the name area, so fewer buttons leave more room
    // for the name.
    QRect button(row.right(), row.top() + (band - kButtonSide) / 2, kButtonSide, kButtonSide);
    // A shown hand takes the device icon's place; device types other than 1 and 2 get the
    // television picture.
    const char *device = index.data(KVMeetingUserItemModel::HandShownRole).toBool() ? ":/Image/hand_raise.png"
                         : who.nDevType == 1                                           ? ":/Image/meeting_iphone.png"
                         : who.nDevType == 2                                           ? ":/Image/meeting_pc.png"
                                                                                       : ":/Image/meeting_tv.png";
    QPixmap picture(QString::fromLatin1(device));
    // A picture drawn larger than its place would cover the name.
    if (picture.width() > kIconSide || picture.height() > kIconSide)
        picture = picture.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QApplication::style()->drawItemPixmap(painter, iconRect, 0, picture);

    // The buttons, right to left.
    if (who.nJoinStatus == kJoined) {
        if (manager) {
            // The shift is made even when the button is left out for the user's own keynote
            // speaker row, so the microphone and camera stay in line with the other rows.
            button.moveLeft(button.left() - 43);
            if (!(isSelf(who) && (who.nRoleFlags & KVMeetingUserItemModel::KeynoteSpeakerFlag)))
                drawButton(painter, button, m_more, kIconSide);
        }
        button.moveLeft(button.left() - 36);
        drawButton(painter, button, who.nMicStatus != 0 ? m_microOn : m_microOff, kIconSide);
        button.moveLeft(button.left() - 36);
        drawButton(painter, button, who.nCameraStatus != 0 ? m_cameraOn : m_cameraOff, kIconSide);
    } else if (!called && manager) {
        button.moveLeft(button.left() - 36);
        drawButton(painter, button, m_call, kIconSide);
    }

    // The name, with the role's mark after it.
    const QRect nameArea(iconRect.right() + 8, row.top(), button.left() - 16 - iconRect.right(), band - 2);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(50);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    painter->setPen(QColor(255, 255, 255, 205));
    // Measured with the same font the painter uses, otherwise the elided texts would not fit their
    // places.
    const NameLine line = nameLine(who, font, nameArea.width());
    const QRect nameRect(nameArea.left(), nameArea.top(), line.nameWidth, nameArea.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, line.name);
    if (who.nRoleFlags != 0) {
        const QRect markRect(nameRect.right(), nameArea.top(), line.markWidth, nameArea.height());
        painter->setPen(QColor(21, 188, 131));
        painter->drawText(markRect, Qt::AlignLeft | Qt::AlignVCenter, line.mark);
    }

    // The calling band under a row being called, for a manager.
    if (called && manager) {
        const QRect lower(row.left(), row.top() + height / 2, row.width(), height / 2);
        painter->fillRect(lower, QColor(19, 129, 214));
        // hitAreas repeats this rectangle, so a change of size or offset has to be made in both.
        // In a 46-pixel band the 36-pixel button starts (46 - 36) / 2 = 5 pixels down.
        const QRect hangUp(lower.right() - 52, lower.top() + (lower.height() - kHangUpSide) / 2, kHangUpSide,
                           kHangUpSide);
        drawButton(painter, hangUp, m_hangUp, kHangUpSide);
        const QRect text(lower.left() + 16, lower.top(), hangUp.left() - 16, lower.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(tr("Calling..."), Qt::ElideRight, text.width()));
    }
    painter->restore();
}

KVMeetingUserItemDelegate::NameLine KVMeetingUserItemDelegate::nameLine(const KVMeetingUserInfo &who,
                                                                        const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    // Without a role the name gets the whole width.
    if (who.nRoleFlags == 0)
        return {metrics.elidedText(who.strUserName, Qt::ElideRight, width), QString(), width, 0};
    // One mark at most, tested in this order, so a keynote speaker who is also the initiator is
    // shown as the speaker. Flags with none of the three bits give an empty mark.
    const QString mark = (who.nRoleFlags & KVMeetingUserItemModel::KeynoteSpeakerFlag) ? tr(" (Speaker)")
                         : (who.nRoleFlags & KVMeetingUserItemModel::InitiatorFlag)    ? tr(" (Host)")
                         : (who.nRoleFlags & KVMeetingUserItemModel::MainUserFlag)     ? tr(" (Organizer)")
                                                                                       : QString();
    // Whole pixels rounded up: a width rounded down would elide a text that fits.
    const QFontMetricsF exact(font);
    const int nameWidth = int(std::ceil(exact.horizontalAdvance(who.strUserName)));
    const int markWidth = int(std::ceil(exact.horizontalAdvance(mark)));
    // For a width of 200, a name of 120 and a mark of 60 fit and the name keeps 120. A name of 180
    // does not, so it is elided to 200 - 60 = 140 and the mark stays whole behind it.
    const int namePlace = nameWidth + markWidth < width ? nameWidth : width - markWidth;
    return {metrics.elidedText(who.strUserName, Qt::ElideRight, namePlace),
            metrics.elidedText(mark, Qt::ElideRight, markWidth), namePlace, markWidth};
}

KVMeetingUserItemDelegate::HitAreas KVMeetingUserItemDelegate::hitAreas(const KVMeetingUserInfo &who,
                                                                        const QRect &row, bool manager) const
{
    // Areas left unset are null rectangles, which contain no point, so a button that does not
    // apply cannot be hit.
    HitAreas areas;
    const int height = row.height();
    const bool called = who.nJoinStatus == kBeingCalled;
    const int band = called ? height / 2 : height;
    // The same starting place and shifts as in paint; moving a button in one of them alone would
    // separate the picture from its click area.
    QRect button(row.right(), row.top() + (band - kButtonSide) / 2, kButtonSide, kButtonSide);
    if (called && manager) {
        const QRect lower(row.left(), row.top() + height / 2, row.width(), height / 2);
        areas.hangUp = QRect(lower.right() - 52, lower.top() + (lower.height() - kHangUpSide) / 2, kHangUpSide,
                             kHangUpSide);
    }
    // The more button's place answers on every joined row, a manager's or not.
    if (who.nJoinStatus == kJoined) {
        button.moveLeft(button.left() - 43);
        if (!(isSelf(who) && (who.nRoleFlags & KVMeetingUserItemModel::KeynoteSpeakerFlag)))
            areas.more = button;
    }
    // A row that is not joined arrives here unshifted, so its call button lies 36 pixels from the
    // right edge, where paint draws it.
    button.moveLeft(button.left() - 36);
    if (who.nJoinStatus != kJoined && manager)
        areas.call = button;
    return areas;
}

bool KVMeetingUserItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                            const QModelIndex &index)
{
    const QVariant value = index.data(Qt::UserRole);
    if (!value.isValid())
        return false;
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    // Kept to tell whether the pointer moved, since a repaint is needed only then.
    const QPoint before = m_ptMouse;
    // The cast is valid for the four mouse types alone; other events leave the last position in
    // place.
    if (mouse)
        m_ptMouse = static_cast<QMouseEvent *>(event)->pos();
    // The pointing hand over a button is the list's own cursor: an application-wide one would
    // stay behind when the pointer leaves the list from a button.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Null when the option names no item view; cursor and repaint are then skipped, while clicks
    // are still reported.
    QWidget *viewport = view ? view->viewport() : nullptr;
    if (!isParticipant(value)) {
        // Clears a pointing hand left over from a button in a neighbouring row.
        if (viewport)
            viewport->unsetCursor();
        return false;
    }

    // Built from this row's rectangle and the current manager state at each event, so the
    // answering buttons follow a change of rights at once.
    const HitAreas areas = hitAreas(value.value<KVMeetingUserInfo>(), option.rect,
                                    KVMeetingCenter::instance()->selfIsChair());
    const bool over = areas.more.contains(m_ptMouse) || areas.call.contains(m_ptMouse) ||
                      areas.hangUp.contains(m_ptMouse);
    if (viewport) {
        if (over)
            viewport->setCursor(Qt::PointingHandCursor);
        else
            viewport->unsetCursor();
        // The buttons' hover pictures follow the pointer within the row.
        if (before != m_ptMouse)
            viewport->update(option.rect);
    }

    switch (type) {
    // Buttons act on release. The more and call areas depend on opposite join statuses and hang-up
    // lies in the lower half of the row, so at most one signal is sent. The false result reports
    // the release as unhandled even when a signal went out.
    case QEvent::MouseButtonRelease:
        if (areas.more.contains(m_ptMouse))
            emit moreClicked(index);
        else if (areas.call.contains(m_ptMouse))
            emit callClicked(index);
        else if (areas.hangUp.contains(m_ptMouse))
            emit handUpClicked(index);
        return false;
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

// ---- the panel ----

KVMeetingCurrentUserWidget::KVMeetingCurrentUserWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVMeetingCurrentUserWidget)
{
    ui->setupUi(this);
    // The dialog flag makes the panel a window of its own even when it has a parent.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_WState_WindowOpacitySet);
    setWindowOpacity(0.9);
    setAttribute(Qt::WA_TranslucentBackground);

    QPalette palette = ui->centralWidget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(36, 68, 105, 242)));
    ui->centralWidget->setPalette(palette);
    // The window itself is translucent, so the central widget has to fill its own background with
    // the palette's brush.
    ui->centralWidget->setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(ui->centralWidget);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1, 1);
    ui->centralWidget->setGraphicsEffect(shadow);

    ui->searchEdit->setPixmap(QPixmap(QStringLiteral(":/Image/top_search.png")));
    ui->searchEdit->setImagePosition(UIImageLineEdit::LeftPosition);

    m_pModel = new KVMeetingUserItemModel(this);
    ui->listUsersView->setModel(m_pModel);
    // The parent matters for drawing as well as ownership: drawButton hands it to the style as the
    // widget.
    m_pDelegate = new KVMeetingUserItemDelegate(this);
    ui->listUsersView->setItemDelegate(m_pDelegate);

    // Closing merely hides the panel; the model stays connected to the centre and keeps its rows
    // current.
    connect(ui->btnMenuClose, &QToolButton::clicked, this, &QWidget::hide);
    connect(ui->searchEdit, &QLineEdit::textChanged, m_pModel, &KVMeetingUserItemModel::setFilterWords);
    // Signals are joined to signals, so a listener can connect to the panel without reaching for
    // the delegate.
    connect(m_pDelegate, &KVMeetingUserItemDelegate::moreClicked, this, &KVMeetingCurrentUserWidget::moreClicked);
    connect(m_pDelegate, &KVMeetingUserItemDelegate::callClicked, this, &KVMeetingCurrentUserWidget::callClicked);
    connect(m_pDelegate, &KVMeetingUserItemDelegate::handUpClicked, this, &KVMeetingCurrentUserWidget::handUpClicked);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// just declares that class.
KVMeetingCurrentUserWidget::~KVMeetingCurrentUserWidget() = default;

bool KVMeetingCurrentUserWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The meeting window came to the front: a panel that is not the active window itself goes.
    if (event->type() == QEvent::WindowActivate && !isActiveWindow())
        hide();
    // The event is not swallowed, so the watched window still handles its activation.
    return QWidget::eventFilter(watched, event);
}

void KVMeetingCurrentUserWidget::showEvent(QShowEvent *event)
{
    // Sent from the event handler and not from a button's slot, so the panel is reported as shown
    // whichever code showed it.
    emit toggled(true);
    QWidget::showEvent(event);
}

void KVMeetingCurrentUserWidget::hideEvent(QHideEvent *event)
{
    // Covers the close button and the hiding in eventFilter alike, which lets a checkable button
    // follow the panel's state.
    emit toggled(false);
    QWidget::hideEvent(event);
}
