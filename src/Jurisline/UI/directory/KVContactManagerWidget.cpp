/*
 * Joins four list pages, a search box and two check boxes into one picker. Page buttons and the
 * page stack drive each other: either one may start a switch, and currentTabChanged then brings
 * the button, the first load and the All box into line. Search text and the online filter go to
 * all four lists, whichever page is shown. Check changes come in from the lists, go out as one
 * signal and are copied to the other user lists.
 */
#include "Jurisline/UI/directory/KVContactManagerWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/UI/directory/KVContactItemView.h"
#include "Jurisline/UI/directory/KVContactTopListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVOrganizationItemView.h"
#include "Jurisline/UI/directory/KVTerminalListView.h"
#include "ui_KVContactManagerWidget.h"

#include <QAction>
#include <QTimerEvent>

KVContactManagerWidget::KVContactManagerWidget(QWidget *parent)
    : QWidget(parent), m_ui(new Ui::KVContactManagerWidget)
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    m_ui->searchEdit->setPlaceholderText(tr("Search"));
    m_ui->searchEdit->addAction(QIcon(QStringLiteral(":/Image/top_search.png")), QLineEdit::LeadingPosition);
    connect(m_ui->searchEdit, &QLineEdit::textChanged, this, &KVContactManagerWidget::searchTextChanged);

    KVContactItemView *contacts = m_ui->contactItemView;
    connect(contacts, &KVContactItemView::checkedStatusChanged, this, &KVContactManagerWidget::itemCheckedStatusChanged);
    connect(contacts, &QAbstractItemView::clicked, this, &KVContactManagerWidget::clicked);
    // The online box is wired to each of the four lists, the All box below to Contacts only.
    connect(m_ui->checkBoxOnline, &QCheckBox::toggled, contacts, &KVContactItemView::setFilterOnline);
    connect(m_ui->checkBoxAll, &QCheckBox::toggled, contacts, &KVContactItemView::setAllChecked);

    KVOrganizationItemView *organization = m_ui->organizationItemView;
    connect(organization, &KVOrganizationItemView::checkedStatusChanged, this,
            &KVContactManagerWidget::itemCheckedStatusChanged);
    connect(organization, &QAbstractItemView::clicked, this, &KVContactManagerWidget::clicked);
    connect(m_ui->checkBoxOnline, &QCheckBox::toggled, organization, &KVOrganizationItemView::setFilterOnline);

    KVTerminalListView *terminals = m_ui->terminalListView;
    connect(terminals, &KVTerminalListView::checkedStatusChanged, this, &KVContactManagerWidget::itemCheckedStatusChanged);
    connect(terminals, &QAbstractItemView::clicked, this, &KVContactManagerWidget::clicked);
    connect(m_ui->checkBoxOnline, &QCheckBox::toggled, terminals, &KVTerminalListView::setFilterOnline);

    KVContactTopListView *top = m_ui->topContactView;
    connect(top, &KVContactTopListView::checkedStatusChanged, this, &KVContactManagerWidget::itemCheckedStatusChanged);
    connect(top, &QAbstractItemView::clicked, this, &KVContactManagerWidget::clicked);
    connect(m_ui->checkBoxOnline, &QCheckBox::toggled, top, &KVContactTopListView::setFilterOnline);

    // These connects must come before the setChecked calls below, as a toggle sent earlier would
    // reach no slot.
    for (QPushButton *button : {m_ui->pushButtonContact, m_ui->pushButtonOrgnization, m_ui->pushButtonTerminal,
                                m_ui->pushButtonFrequent})
        connect(button, &QPushButton::toggled, this, &KVContactManagerWidget::tabToggled);
    connect(m_ui->stackWidget, &QStackedWidget::currentChanged, this, &KVContactManagerWidget::currentTabChanged);

    m_ui->pushButtonContact->setChecked(true);
    // The filter goes on before any list has loaded: each list's first load, made by the
    // switch, is its only one (a load first would be thrown away by the switch).
    m_ui->checkBoxOnline->setChecked(true);
    // Hidden last, because a switch to Contacts during the set-up above would show it.
    m_ui->checkBoxAll->hide();
}

// Deletes only the form's struct of pointers; the widgets in it are children of this widget and go
// with the QWidget destructor.
KVContactManagerWidget::~KVContactManagerWidget() { delete m_ui; }

void KVContactManagerWidget::setShowMe(bool show)
{
    m_ui->contactItemView->setShowMe(show);
    m_ui->organizationItemView->setShowMe(show);
}

// Asking one list is enough, since setShowMe gives both the same value.
bool KVContactManagerWidget::showMe() const { return m_ui->contactItemView->showMe(); }

void KVContactManagerWidget::setCheckable(bool checkable)
{
    m_ui->contactItemView->setCheckable(checkable);
    m_ui->organizationItemView->setCheckable(checkable);
    m_ui->terminalListView->setCheckable(checkable);
    m_ui->topContactView->setCheckable(checkable);
}

// The setting holds until the next page change, which shows the box on page 0 and hides it on
// pages 1 to 3.
void KVContactManagerWidget::setCheckAllVisible(bool visible) { m_ui->checkBoxAll->setVisible(visible); }

void KVContactManagerWidget::setOnlineFilterVisible(bool visible) { m_ui->checkBoxOnline->setVisible(visible); }

QVariant KVContactManagerWidget::currentItem(int page) const
{
    switch (page) {
    case 0:
        return QVariant::fromValue(m_ui->contactItemView->currentUser());
    case 1:
        return QVariant::fromValue(m_ui->organizationItemView->currentUser());
    case 2:
        return QVariant::fromValue(m_ui->terminalListView->currentTerminal());
    case 3:
        return QVariant::fromValue(m_ui->topContactView->currentUser());
    default:
        return QVariant();
    }
}

void KVContactManagerWidget::setCurrentItem(const QVariant &record, int page)
{
    // With four pages, 2 names one page, while -1 or 4 means every list that fits the record. A
    // user given with page 2 fits no branch and changes nothing.
    const bool onePage = page >= 0 && page < m_ui->stackWidget->count();
    if (record.userType() == qMetaTypeId<KVUserInfo>()) {
        const KVUserInfo user = record.value<KVUserInfo>();
        if (!onePage || page == 0)
            m_ui->contactItemView->setCurrentUser(user);
        if (!onePage || page == 1)
            m_ui->organizationItemView->setCurrentUser(user);
        if (!onePage || page == 3)
            m_ui->topContactView->setCurrentUser(user);
    } else if (record.userType() == qMetaTypeId<KVTerminalInfo>()) {
        if (!onePage || page == 2)
            m_ui->terminalListView->setCurrentTerminal(record.value<KVTerminalInfo>());
    }
}

// The stack's currentChanged signal does the rest in currentTabChanged; choosing the page already
// shown sends no signal and so loads nothing.
void KVContactManagerWidget::setCurrentTab(int index) { m_ui->stackWidget->setCurrentIndex(index); }

// The terminal list gets the keys as well, although the parameter speaks of users.
void KVContactManagerWidget::select(KVKeyList userIds)
{
    m_ui->contactItemView->select(userIds, true);
    m_ui->organizationItemView->select(userIds, true);
    m_ui->terminalListView->select(userIds, true);
    m_ui->topContactView->select(userIds, true);
}

void KVContactManagerWidget::deselect(KVKeyList userIds)
{
    m_ui->contactItemView->select(userIds, false);
    m_ui->organizationItemView->select(userIds, false);
    m_ui->terminalListView->select(userIds, false);
    m_ui->topContactView->select(userIds, false);
}

// Marks are only put on here; no method of the picker takes them off.
void KVContactManagerWidget::setAdded(KVKeyList userIds)
{
    m_ui->contactItemView->setAdded(userIds, true);
    m_ui->organizationItemView->setAdded(userIds, true);
    m_ui->terminalListView->setAdded(userIds, true);
    m_ui->topContactView->setAdded(userIds, true);
}

void KVContactManagerWidget::searchTextChanged(QString)
{
    // Each change restarts the wait, so the lists are not searched for every letter. With a delay
    // of 500 ms, keystrokes at 0 and 300 ms give one search at about 800 ms.
    if (m_searchTimerId)
        killTimer(m_searchTimerId);
    m_searchTimerId = startTimer(kvIntervalMs(KVInterval::ContactSearchDelay), Qt::CoarseTimer);
}

void KVContactManagerWidget::timerEvent(QTimerEvent *event)
{
    // Timers other than the search timer belong to the base class.
    if (!m_searchTimerId || event->timerId() != m_searchTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    // Qt timers repeat until killed, so this makes the search run once. The zeroed id tells
    // searchTextChanged that there is no timer left to kill.
    killTimer(m_searchTimerId);
    m_searchTimerId = 0;
    // The text is read when the timer fires, so the lists get its latest state.
    const QString text = m_ui->searchEdit->text();
    m_ui->contactItemView->setFilterKeywords(text, true);
    m_ui->organizationItemView->setFilterKeywords(text, true);
    m_ui->terminalListView->setFilterKeywords(text, true);
    m_ui->topContactView->setFilterKeywords(text, true);
}

void KVContactManagerWidget::tabToggled(bool checked)
{
    // A button being switched off also sends toggled; acting on it would lead back to the page
    // just left.
    if (!checked)
        return;
    // sender() names the button only while this runs as a slot, so a direct call would match no
    // branch.
    QObject *button = sender();
    if (button == m_ui->pushButtonContact)
        m_ui->stackWidget->setCurrentIndex(0);
    else if (button == m_ui->pushButtonOrgnization)
        m_ui->stackWidget->setCurrentIndex(1);
    else if (button == m_ui->pushButtonTerminal)
        m_ui->stackWidget->setCurrentIndex(2);
    else if (button == m_ui->pushButtonFrequent)
        m_ui->stackWidget->setCurrentIndex(3);
}

// Checking the button may call tabToggled, which sets the page that is already current; the stack
// then sends no second signal and the circle ends. After a click the button is already checked and
// sends nothing.
void KVContactManagerWidget::currentTabChanged(int page)
{
    switch (page) {
    case 0:
        m_ui->pushButtonContact->setChecked(true);
        // A list without rows is loaded whenever its page is shown, be it new or left empty by a
        // search; one with rows is kept as it is.
        if (m_ui->contactItemView->rowCount() == 0)
            m_ui->contactItemView->reload();
        break;
    case 1:
        m_ui->pushButtonOrgnization->setChecked(true);
        if (m_ui->organizationItemView->rowCount() == 0)
            m_ui->organizationItemView->reload();
        break;
    case 2:
        m_ui->pushButtonTerminal->setChecked(true);
        if (m_ui->terminalListView->rowCount() == 0)
            m_ui->terminalListView->reload();
        break;
    case 3:
        m_ui->pushButtonFrequent->setChecked(true);
        if (m_ui->topContactView->rowCount() == 0)
            m_ui->topContactView->reload();
        break;
    default:
        break;
    }
    if (page >= 0 && page <= 3)
        m_ui->checkBoxAll->setVisible(page == 0);
    // Sent last, so receivers find the button, the load and the All box already dealt with.
    emit currentChanged(page);
}

void KVContactManagerWidget::itemCheckedStatusChanged(QModelIndex index)
{
    // The report goes out before the other lists are updated, and for terminals too. The index is
    // used again afterwards, so receivers must leave the rows of the reporting list in place.
    emit checkedStatusChanged(index);
    QObject *list = sender();
    const bool userList = list == m_ui->contactItemView || list == m_ui->organizationItemView ||
                          list == m_ui->topContactView;
    const QVariant record = index.data(KV_ROLE_RECORD);
    // Rows without a user record, and all terminal rows, end here.
    if (!userList || record.userType() != qMetaTypeId<KVUserInfo>())
        return;
    const KVKeyList keys{record.value<KVUserInfo>().key()};
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The reporting list already has the new state and is skipped. A user checked on Organization
    // is thus selected on Contacts and TopContact only.
    if (list != m_ui->contactItemView)
        m_ui->contactItemView->select(keys, checked);
    if (list != m_ui->organizationItemView)
        m_ui->organizationItemView->select(keys, checked);
    if (list != m_ui->topContactView)
        m_ui->topContactView->select(keys, checked);
}
