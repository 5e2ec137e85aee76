/*
 * Keeps a map of conversations by receiver key and draws the one the receiver box selects. A
 * notice from the meeting centre refills the box and, for a new hearing or user, reads the map
 * again from the local database. An incoming line is matched to the hearing, filed under its key,
 * and drawn at once only when that key is the current one. Sending draws nothing itself: the
 * user's own line becomes a bubble when receiveMessage reports it. Redraws clear the rows and the
 * last time stamp together, because the choice of time rows depends on that stamp.
 */
#include "Jurisline/UI/chat/KVMeetingChatWidget.h"

#include "Jurisline/Model/KVChatWidgetInfo.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/chat/KVChatBullble.h"
#include "Jurisline/UI/chat/KVNotificationWidget.h"
#include "ui_KVMeetingChatWidget.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// Serves both as the map key of the group conversation and as the user id of the "All" entry, so
// currentKey needs no special case for it.
const char kAllKey[] = "all";
// A new time row once a line comes this many seconds or more after the last stamped one.
constexpr qint64 kStampGapSecs = 61;

// Asked anew at each use rather than kept, so a change of user is noticed by the next caller.
QString ownUserId() { return KVMineInfo::instance()->userInfo().strUserID; }

// Drops lines from the front, the oldest first: a list of 11 loses one, a list of 10 or fewer is
// left alone.
void keepLast(KVChatContentList &list)
{
    while (list.size() > kKVChatHistoryShown)
        list.removeFirst();
}

} // namespace

KVMeetingChatWidget::KVMeetingChatWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVMeetingChatWidget), m_notify(new KVNotificationWidget)
{
    // A queued signal can carry this type only once it is registered by name.
    qRegisterMetaType<KVMeetingUserInfo>("KVMeetingUserInfo");
    ui->setupUi(this);
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    m_messageFont.setPixelSize(14);

    KVMeetingCenter *centre = KVMeetingCenter::instance();
    connect(centre, &KVMeetingCenter::meetingInfoChanged, this, &KVMeetingChatWidget::meetingInfoChanged);
    connect(centre, &KVMeetingCenter::meetingUserInfoChanged, this, &KVMeetingChatWidget::meetingUserInfoChanged);
    connect(KVChatSessionManager::instance(), &KVChatSessionManager::receiveMessage, this,
            &KVMeetingChatWidget::receiveMessage);
    connect(m_notify.get(), &KVNotificationWidget::itemClicked, this, &KVMeetingChatWidget::onNotifyItemClicked);
    connect(ui->listWidgetMessage->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &KVMeetingChatWidget::onScrollChange);
    connect(ui->comboBoxReceiver, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVMeetingChatWidget::onReceiverChanged);
    connect(ui->pushButtonSend, &QPushButton::clicked, this, &KVMeetingChatWidget::sendClicked);
    // The hearing may have been set before this panel existed, in which case no signal would come
    // for it; this call fills the box and the conversations now.
    meetingInfoChanged();
}

// Defined here, where the types behind the two unique_ptr members are complete; the header only
// declares them.
KVMeetingChatWidget::~KVMeetingChatWidget() = default;

QListWidget *KVMeetingChatWidget::messageList() const { return ui->listWidgetMessage; }
QComboBox *KVMeetingChatWidget::receiverBox() const { return ui->comboBoxReceiver; }
QTextEdit *KVMeetingChatWidget::input() const { return ui->textEditInput; }
QPushButton *KVMeetingChatWidget::sendButton() const { return ui->pushButtonSend; }

QString KVMeetingChatWidget::wireSessionId() const
{
    // Domain code and meeting id joined by a dash, so "D1" and "M7" give "D1-M7". It follows
    // m_meeting, so that must be set before any session key is built.
    return m_meeting.strDomainCode + QLatin1Char('-') + m_meeting.strMeetingID;
}

QString KVMeetingChatWidget::currentKey() const
{
    // Empty when the box has no current entry, since a missing value converts to a default record.
    return ui->comboBoxReceiver->currentData(Qt::UserRole).value<KVMeetingUserInfo>().strUserID;
}

// ---- conversations ----

KVChatSessionInfo KVMeetingChatWidget::newSession(int groupType) const
{
    // The session id and the member list stay unset; the callers fill in what their kind of
    // conversation needs.
    KVChatSessionInfo session;
    session.strSubject = m_meeting.strMeetingName;
    session.strGroupDomainCode = m_meeting.strDomainCode;
    session.strGroupID = m_meeting.strMeetingID;
    session.nGroupType = groupType;
    return session;
}

void KVMeetingChatWidget::createGroupSession()
{
    KVChatSessionInfo session = newSession(kKVChatGroup);
    session.strSessionID = kvChatSessionKey(wireSessionId());
    m_mapSessions.insert(QString::fromLatin1(kAllKey), session);
}

void KVMeetingChatWidget::createPrivateSession(const KVMeetingUserInfo &user)
{
    // The session has to be in the map before the last step, because refreshPrivateSessionMembers
    // looks it up there and does nothing when it is absent.
    KVChatSessionInfo session = newSession(kKVChatPrivate);
    session.strSessionID = kvChatSessionKey(wireSessionId(), KVKey(user.strUserDomainCode, user.strUserID));
    m_mapSessions.insert(user.strUserID, session);
    refreshPrivateSessionMembers(user);
}

void KVMeetingChatWidget::refreshPrivateSessionMembers(const KVMeetingUserInfo &user)
{
    // Does nothing for a participant without a conversation, so it can be called on every status
    // change. Otherwise the whole list is replaced by exactly two members, which brings a changed
    // token or name into the next message.
    const auto session = m_mapSessions.find(user.strUserID);
    if (session == m_mapSessions.end())
        return;
    // The peer with its domain code: the 54519 addresses every member by both.
    KVUserInfo peer;
    peer.strDomainCode = user.strUserDomainCode;
    peer.strUserID = user.strUserID;
    peer.strUserTokenID = user.strUserTokenID;
    peer.strUserName = user.strUserName;
    session->userList = KVUserList{KVMineInfo::instance()->userInfo(), peer};
}

void KVMeetingChatWidget::loadSessions()
{
    // Cleared before the check for a hearing, so that leaving one also drops its conversations.
    m_mapSessions.clear();
    if (m_meeting.strMeetingID.isEmpty())
        return;
    KVChatSessionMap groups;
    KVLocalDatabase::selectChatSessionsOfGroup(groups, m_meeting.strDomainCode, m_meeting.strMeetingID, kKVChatGroup);
    if (!groups.isEmpty()) {
        // The session stored under this hearing's own key is preferred; failing that, the first
        // group session found is used. Its lines are then read by the id it was stored with, not
        // by the expected key.
        const auto own = groups.constFind(kvChatSessionKey(wireSessionId()));
        KVChatSessionInfo session = own != groups.cend() ? *own : groups.first();
        KVLocalDatabase::selectRecentChatContents(session.lstChatContent, session.strSessionID, kKVChatHistoryShown);
        m_mapSessions.insert(QString::fromLatin1(kAllKey), session);
    }
    loadPrivateSessions();
}

void KVMeetingChatWidget::loadPrivateSessions()
{
    KVChatSessionMap privates;
    KVLocalDatabase::selectChatSessionsOfGroup(privates, m_meeting.strDomainCode, m_meeting.strMeetingID,
                                               kKVChatPrivate);
    const QString self = ownUserId();
    for (KVChatSessionInfo session : privates) {
        // The key names the peer; a session stored under the bare hearing id names it by members.
        QString peer = kvChatSessionPeer(session.strSessionID).strID;
        if (peer.isEmpty())
            peer = kvChatPeer(KVKey(), session.userList, self).strID;
        // Without a peer there is no receiver key to file the session under.
        if (peer.isEmpty())
            continue;
        KVLocalDatabase::selectRecentChatContents(session.lstChatContent, session.strSessionID, kKVChatHistoryShown);
        // Two stored sessions with the same peer share one entry: the later in the loop replaces
        // the earlier.
        m_mapSessions.insert(peer, session);
    }
}

// ---- the hearing ----

void KVMeetingChatWidget::meetingInfoChanged()
{
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const KVMeetingInfo &meeting = centre->meetingInfo();
    // Copied before anything below runs, since wireSessionId and loadSessions read m_meeting and
    // not the centre.
    m_meeting = meeting;
    // The choice must be read before the box is cleared; afterwards it is lost.
    const QString before = currentKey();
    QComboBox *box = ui->comboBoxReceiver;
    {
        // Clearing and refilling moves the current index, and each move would redraw the list
        // through onReceiverChanged.
        const QSignalBlocker quiet(box);
        box->clear();
        KVMeetingUserInfo all;
        all.strUserID = QString::fromLatin1(kAllKey);
        box->addItem(tr("All"), QVariant::fromValue(all));
        const QString self = ownUserId();
        for (const KVMeetingUserList *list : {&meeting.lstJoinUser, &meeting.lstUnjoinUser}) {
            for (const KVMeetingUserInfo &user : *list) {
                if (user.strUserID == self || centre->containsTerminal(KVKey(user.strUserDomainCode, user.strUserID)))
                    continue;
                // A participant found in both lists, or twice in one, gets a single entry, and the
                // first record wins.
                if (receiverIndex(user) < 0)
                    box->addItem(user.strUserName, QVariant::fromValue(user));
            }
        }
    }
    // Both the user and the hearing count, so a change of either reloads. The line feed keeps this
    // text from ever being empty, so the first call always loads.
    const QString hearing = ownUserId() + QLatin1Char('\n') + wireSessionId();
    const bool reloaded = hearing != m_strLoadedFor;
    if (reloaded) {
        m_strLoadedFor = hearing;
        loadSessions();
    }
    // Entry 0 is "All": it is chosen after a reload, and when the earlier receiver is no longer in
    // the box.
    int keep = 0;
    for (int i = 0; !reloaded && i < box->count(); ++i) {
        if (box->itemData(i, Qt::UserRole).value<KVMeetingUserInfo>().strUserID == before) {
            keep = i;
            break;
        }
    }
    {
        // Silenced again so that the redraw is decided once, below, instead of by the index
        // change.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(keep);
    }
    // Status notices come often: the list is drawn again only when what it shows changes.
    if (reloaded || currentKey() != before)
        showCurrentHistory();
}

void KVMeetingChatWidget::meetingUserInfoChanged(KVMeetingUserInfo who)
{
    const int index = receiverIndex(who);
    // Any status but 2 removes the entry. If it was the current one, the box moves to another and
    // its signal redraws the list; the conversation itself stays in the map.
    if (who.nJoinStatus != 2) {
        if (index >= 0)
            ui->comboBoxReceiver->removeItem(index);
        return;
    }
    // Terminals take no part in the chat, as in the list the hearing gives.
    if (who.strUserID == ownUserId() ||
        KVMeetingCenter::instance()->containsTerminal(KVKey(who.strUserDomainCode, who.strUserID)))
        return;
    // A known participant's record is replaced in place, which leaves the selection where it was.
    if (index >= 0)
        ui->comboBoxReceiver->setItemData(index, QVariant::fromValue(who), Qt::UserRole);
    else
        ui->comboBoxReceiver->addItem(who.strUserName, QVariant::fromValue(who));
    refreshPrivateSessionMembers(who);
}

int KVMeetingChatWidget::receiverIndex(const KVMeetingUserInfo &user)
{
    // Compares user ids alone, without the domain code, in line with the keys of m_mapSessions.
    QComboBox *box = ui->comboBoxReceiver;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i, Qt::UserRole).value<KVMeetingUserInfo>().strUserID == user.strUserID)
            return i;
    }
    return -1;
}

// ---- sending and receiving ----

void KVMeetingChatWidget::sendClicked()
{
    const QString text = ui->textEditInput->toPlainText();
    // Returns before the input is cleared, so text typed without a hearing is kept.
    if (text.isEmpty() || m_meeting.strMeetingID.isEmpty())
        return;
    const KVMeetingUserInfo receiver = ui->comboBoxReceiver->currentData(Qt::UserRole).value<KVMeetingUserInfo>();
    const QString key = receiver.strUserID;
    if (key.isEmpty())
        return;
    // A conversation is created only when the first line is sent to that receiver; after this
    // block the lookup by key below is sure to find one.
    if (!m_mapSessions.contains(key)) {
        if (key == QLatin1String(kAllKey))
            createGroupSession();
        else
            createPrivateSession(receiver);
    }
    KVChatSessionManager::instance()->sendMessage(text, m_mapSessions[key], kKVChatTextType);
    ui->textEditInput->clear();
    ui->textEditInput->setFocus(Qt::OtherFocusReason);
}

void KVMeetingChatWidget::receiveMessage(KVChatSessionInfo session, KVChatContentInfo content)
{
    // Another hearing's lines wait in the store for that hearing's panel.
    if (m_meeting.strMeetingID.isEmpty() || session.strGroupDomainCode != m_meeting.strDomainCode ||
        session.strGroupID != m_meeting.strMeetingID)
        return;
    const QString self = ownUserId();
    QString key = QString::fromLatin1(kAllKey);
    // A one-to-one line is filed under the other member's id, whichever of the two wrote it, so
    // both directions share one conversation.
    if (session.nGroupType == kKVChatPrivate) {
        key = kvChatPeer(KVKey(content.strFromUserDomain, content.strFromUserID), session.userList, self).strID;
        if (key.isEmpty())
            return;
    }
    const QString current = currentKey();
    auto filed = m_mapSessions.find(key);
    if (filed == m_mapSessions.end()) {
        // The lists that came with the session are emptied, so the new entry starts with just the
        // line appended below. For a key already in the map, the incoming session's data is not
        // taken over.
        session.lstChatContent.clear();
        session.lstUnreadContent.clear();
        filed = m_mapSessions.insert(key, session);
    }
    const bool own = content.strFromUserID == self;
    if (key != current) {
        // The user's own lines are also filed here, but only someone else's raise a notice.
        filed->lstUnreadContent.append(content);
        keepLast(filed->lstUnreadContent);
        if (!own)
            m_notify->showChatNotify(content);
    } else if (!isVisible() && !own) {
        m_notify->showChatNotify(content);
    }
    filed->lstChatContent.append(content);
    keepLast(filed->lstChatContent);
    // Other types are kept in the conversation and count towards its ten lines, but are not drawn.
    // The time row goes first so that it stands above its bubble. Rows on screen are not trimmed
    // here, so more than ten can gather until the next redraw.
    if (key == current && content.nType == kKVChatTextType) {
        addTimeStamp(content.receiveDateTime);
        addBubble(m_messageFont, content);
    }
}

void KVMeetingChatWidget::onScrollChange(int value)
{
    m_bScrolledToTop = value == ui->listWidgetMessage->verticalScrollBar()->minimum();
}

void KVMeetingChatWidget::onReceiverChanged(int index)
{
    Q_UNUSED(index);
    showCurrentHistory();
}

void KVMeetingChatWidget::onNotifyItemClicked(QListWidgetItem *item)
{
    // A null item, or one that carries no chat line, is ignored and leaves the pop-up open.
    const QVariant data = item ? item->data(Qt::UserRole) : QVariant();
    if (data.userType() != qMetaTypeId<KVChatContentInfo>())
        return;
    const KVChatContentInfo content = data.value<KVChatContentInfo>();
    m_notify->hide();
    QComboBox *box = ui->comboBoxReceiver;
    if (content.nGroupType == kKVChatPrivate) {
        for (int i = 0; i < box->count(); ++i) {
            const KVMeetingUserInfo user = box->itemData(i, Qt::UserRole).value<KVMeetingUserInfo>();
            // Here the domain code must match too. If the sender has left the box, the selection
            // stays as it is and the panel is still asked to show.
            if (user.strUserID == content.strFromUserID && user.strUserDomainCode == content.strFromUserDomain) {
                box->setCurrentIndex(i);
                break;
            }
        }
    } else if (content.nGroupType == kKVChatGroup) {
        KVMeetingUserInfo all;
        all.strUserID = QString::fromLatin1(kAllKey);
        const int index = receiverIndex(all);
        if (index >= 0)
            box->setCurrentIndex(index);
    }
    emit toggled(true);
}

// ---- the message list ----

void KVMeetingChatWidget::showCurrentHistory()
{
    // Cleared before the lookup, so a receiver without a conversation gets an empty list and not
    // the previous one's lines.
    clearMessageList();
    const auto session = m_mapSessions.constFind(currentKey());
    if (session == m_mapSessions.cend())
        return;
    // Takes the tail of the list: 13 lines start at index 3, while 10 or fewer start at 0.
    showContents(session->lstChatContent.mid(qMax(0, session->lstChatContent.size() - kKVChatHistoryShown)));
}

void KVMeetingChatWidget::clearMessageList()
{
    QListWidget *list = ui->listWidgetMessage;
    while (list->count() > 0) {
        QListWidgetItem *item = list->item(0);
        // Time rows have no widget, and deleting null does nothing. takeItem hands the item to the
        // caller, hence the second delete.
        delete list->itemWidget(item);
        delete list->takeItem(0);
    }
    list->clear();
    // With no last stamp, the next line drawn with a valid time gets a time row.
    m_lastStamp = QDateTime();
}

void KVMeetingChatWidget::showContents(const KVChatContentList &contents)
{
    for (const KVChatContentInfo &content : contents) {
        // Skipped before the time stamp, so a line that is not drawn leaves no time row behind.
        if (content.nType != kKVChatTextType)
            continue;
        addTimeStamp(content.receiveDateTime);
        addBubble(m_messageFont, content);
    }
}

void KVMeetingChatWidget::addTimeStamp(const QDateTime &time)
{
    if (!time.isValid())
        return;
    // Measured from the last stamped line, not the last line: lines at 0, 40 and 80 seconds give
    // rows at 0 and 80, though each gap is only 40. A line older than the stamp gets no row.
    if (!m_lastStamp.isNull() && (time < m_lastStamp || m_lastStamp.secsTo(time) < kStampGapSecs))
        return;
    QFont font;
    font.setPixelSize(14);
    addTimeItem(time.toString(QStringLiteral("yyyy.MM.dd hh:mm")), font);
    m_lastStamp = time;
}

void KVMeetingChatWidget::addTimeItem(const QString &text, const QFont &font)
{
    auto *item = new QListWidgetItem(text);
    item->setFont(font);
    item->setTextAlignment(Qt::AlignCenter);
    item->setForeground(QColor(255, 255, 255, 255));
    // Enabled but not selectable, so a click does not highlight the row.
    item->setFlags(Qt::ItemIsEnabled);
    ui->listWidgetMessage->addItem(item);
    ui->listWidgetMessage->scrollToBottom();
}

void KVMeetingChatWidget::addBubble(const QFont &font, const KVChatContentInfo &content)
{
    QListWidget *list = ui->listWidgetMessage;
    const int side = content.strFromUserID == ownUserId() ? 1 : 0;
    // The bubble may take 85 percent of the list's width: 340 pixels in a list of 400.
    int width = int(float(list->width()) / 100.0f * 85.0f);
    auto *bubble = new KVChatBullble(content, side, width, this);
    bubble->setTextFont(font);
    bubble->setName(content.strFromUserName);
    width = int(float(list->width()) / 100.0f * 85.0f);
    int height = 0;
    // The font has to be set by now, because the text is wrapped with the label's font metrics.
    // The call also fills in height, which becomes the row's height.
    bubble->setText(QString::fromUtf8(content.strContent), width, height);
    addBubbleItem(bubble, height);
}

void KVMeetingChatWidget::addBubbleItem(KVChatBullble *bubble, int height)
{
    QListWidget *list = ui->listWidgetMessage;
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(0, height));
    item->setFlags(Qt::ItemIsEnabled);
    list->addItem(item);
    // The item must already be in the list for this to work; from here on the list owns the
    // bubble.
    list->setItemWidget(item, bubble);
    list->scrollToBottom();
    // A row added and taken again makes the list lay the new row out before it scrolls.
    auto *blank = new QListWidgetItem;
    list->addItem(blank);
    // An item's destructor takes it out of its list, so no takeItem is needed.
    delete blank;
    list->scrollToBottom();
}
