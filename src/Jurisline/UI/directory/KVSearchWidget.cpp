/*
 * Builds a search field above four tabbed lists and forwards the field's text to the list of the
 * current tab. Keystrokes restart one timer, and its expiry runs the search, while a tab change
 * runs it directly; both ways meet in search(), which reads the field and the tab index afresh.
 * Clicks from the four lists meet in itemClicked, which filters out rows without a record. Showing
 * and hiding the panel also switches on and off the event filter that notices deactivation. The
 * tab order set in buildForm is relied on by the placeholder table and by search().
 */
#include "Jurisline/UI/directory/KVSearchWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/UI/directory/KVAllItemListView.h"
#include "Jurisline/UI/directory/KVContactListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"
#include "Jurisline/UI/directory/KVTerminalListView.h"
#include "Jurisline/UI/meetings/KVMeetingListView.h"
#include "Jurisline/UI/widgets/UIImageLineEdit.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QTabWidget>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// The list selectors work by object name, so they must match the names that buildForm gives the
// four views. A renamed view would lose its background without any error.
const char kPanelStyle[] =
    "QTabWidget::pane{border: none;}"
    "QTabWidget::tab-bar{left: 5px; right: 5px; subcontrol-position: left;}"
    "QTabBar::tab{color: #666666; background: transparent; min-width: 70px; min-height: 40px;}"
    "QTabBar::tab:hover{color: #4386FA;}"
    "QTabBar::tab:selected{color: #4386FA; border-bottom: 4px solid #618BE5;}"
    "#listAllView,#listMeetingView,#listContactView,#listTerminalView{background-color: rgb(245, 247, 249);}";

const char kFieldStyle[] = "#searchEdit{color: gray; border: none; border-radius: 2px; padding: 0px 4px; "
                           "font-size: 14px; background-color: rgb(245, 246, 247);}";

// The page is created without a parent and is owned by the tab widget once addTab takes it. Adding
// the list to the layout makes the page its parent, which is why buildForm can create the lists
// without one.
QWidget *tabPage(const char *name, const char *layoutName, QWidget *list)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(page);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    return page;
}

// True if the value holds one of the three record types; a value with none of them, such as a
// title row's, fails all three tests.
bool isChoosable(const QVariant &value)
{
    return kvRecordOf<KVMeetingInfo>(value) || kvRecordOf<KVUserInfo>(value) ||
           kvRecordOf<KVTerminalInfo>(value);
}

} // namespace

// ---- KVSearchWidget ----

KVSearchWidget::KVSearchWidget(QWidget *parent) : QWidget(parent)
{
    // This must come first, since the rest of the constructor uses the widgets created there.
    buildForm();
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_searchEdit->setPixmap(QPixmap(QStringLiteral(":/Image/top_search.png")));
    m_searchEdit->setImagePosition(UIImageLineEdit::LeftPosition);
    QFont tabFont = QApplication::font();
    tabFont.setPixelSize(14);
    m_tabWidget->setFont(tabFont);

    // The translucent top-level window paints no background of its own, so the central widget
    // fills itself with opaque white.
    QPalette palette = m_centralWidget->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(255, 255, 255, 255));
    m_centralWidget->setPalette(palette);
    m_centralWidget->setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(m_centralWidget);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1, 1);
    m_centralWidget->setGraphicsEffect(shadow);

    // A view does not take ownership of its delegate, so the panel is given as the parent and
    // keeps both alive.
    m_listMeetingView->setItemDelegate(new KVDirectoryRecordDelegate(KVDirectoryRecordDelegate::SearchResults, this));
    m_listTerminalView->setItemDelegate(new KVDirectoryRecordDelegate(KVDirectoryRecordDelegate::SearchTerminals, this));

    // Connected after buildForm, so the tab changes made while the pages are added do not start a
    // search on a half-built panel.
    connect(m_searchEdit, &QLineEdit::textChanged, this, &KVSearchWidget::searchTextChanged);
    connect(m_tabWidget, &QTabWidget::currentChanged, this, &KVSearchWidget::currentTabIndexChanged);
    connect(m_listAllView, &QAbstractItemView::clicked, this, &KVSearchWidget::itemClicked);
    connect(m_listMeetingView, &QAbstractItemView::clicked, this, &KVSearchWidget::itemClicked);
    connect(m_listContactView, &QAbstractItemView::clicked, this, &KVSearchWidget::itemClicked);
    connect(m_listTerminalView, &QAbstractItemView::clicked, this, &KVSearchWidget::itemClicked);
    // Every status: the panel finds running, ended and booked hearings alike.
    m_listMeetingView->setFilterStatus(15, false);
}

void KVSearchWidget::buildForm()
{
    setObjectName(QStringLiteral("KVSearchWidget"));
    resize(350, 550);
    setMinimumSize(0, 0);
    // 16777215 is Qt's largest widget size, so the panel has no upper limit.
    setMaximumSize(16777215, 16777215);
    setWindowTitle(QString());
    setStyleSheet(QLatin1String(kPanelStyle));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(7);
    // Left and top are fixed, while right and bottom keep the margins that the style supplies.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(9, 7, margins.right(), margins.bottom());

    m_searchEdit = new UIImageLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setMinimumSize(0, 40);
    m_searchEdit->setMaximumSize(16777215, 40);
    m_searchEdit->setFocusPolicy(Qt::ClickFocus);
    m_searchEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_searchEdit->setClearButtonEnabled(false);
    m_searchEdit->setStyleSheet(QLatin1String(kFieldStyle));
    // The same text as the first placeholder in currentTabIndexChanged, because selecting the
    // first tab here is not yet heard by that slot.
    m_searchEdit->setPlaceholderText(tr("Search contacts meeting terminal..."));
    layout->addWidget(m_searchEdit);

    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    auto *centralLayout = new QVBoxLayout(m_centralWidget);
    centralLayout->setObjectName(QStringLiteral("verticalLayout_6"));
    centralLayout->setSpacing(0);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = new QTabWidget(m_centralWidget);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    centralLayout->addWidget(m_tabWidget);
    layout->addWidget(m_centralWidget);

    m_listAllView = new KVAllItemListView;
    m_listAllView->setObjectName(QStringLiteral("listAllView"));
    m_listMeetingView = new KVMeetingListView;
    m_listMeetingView->setObjectName(QStringLiteral("listMeetingView"));
    m_listContactView = new KVContactListView;
    m_listContactView->setObjectName(QStringLiteral("listContactView"));
    m_listTerminalView = new KVTerminalListView;
    m_listTerminalView->setObjectName(QStringLiteral("listTerminalView"));
    // The casts give the braced list one common element type, which four different view classes
    // would not provide.
    for (QFrame *list : {static_cast<QFrame *>(m_listAllView), static_cast<QFrame *>(m_listMeetingView),
                         static_cast<QFrame *>(m_listContactView), static_cast<QFrame *>(m_listTerminalView)})
        list->setFrameShape(QFrame::NoFrame);

    QWidget *all = tabPage("tabAll", "verticalLayout_5", m_listAllView);
    // Set on this page alone, so the label look reaches the All tab's children and not the other
    // tabs.
    all->setStyleSheet(QStringLiteral("QLabel{color: rgb(153, 153, 153); background: rgb(233, 238, 243); "
                                      "font-size: 14px; padding-left: 20px;}"));
    // The order of the addTab calls fixes the indexes: 0 All, 1 Meeting, 2 Contact, 3 Terminal.
    // Moving a tab means changing currentTabIndexChanged and search() too.
    m_tabWidget->addTab(all, tr("All"));
    m_tabWidget->addTab(tabPage("tabMeeting", "verticalLayout_2", m_listMeetingView), tr("Meeting"));
    m_tabWidget->addTab(tabPage("tabContact", "verticalLayout_3", m_listContactView), tr("Contact"));
    m_tabWidget->addTab(tabPage("tabTerminal", "verticalLayout_4", m_listTerminalView), tr("Terminal"));
    m_tabWidget->setCurrentIndex(0);
}

// Each change replaces the running timer, so three quick letters start three timers but only the
// last one expires and searches. The text argument is not needed, since search() reads the field
// itself.
void KVSearchWidget::searchTextChanged(QString)
{
    if (m_searchTimer)
        killTimer(m_searchTimer);
    m_searchTimer = startTimer(kvIntervalMs(KVInterval::SearchPanelDelay), Qt::CoarseTimer);
}

void KVSearchWidget::currentTabIndexChanged(int index)
{
    // Indexed by tab. The macro only marks the texts for translation; tr() looks them up at each
    // tab change.
    static const char *const placeholders[] = {
        QT_TR_NOOP("Search contacts meeting terminal..."),
        QT_TR_NOOP("Search meetings"),
        QT_TR_NOOP("Search contacts"),
        QT_TR_NOOP("Search meeting terminals"),
    };
    // QTabWidget reports -1 when no tab is current, which must not index the table.
    if (index >= 0 && index < 4)
        m_searchEdit->setPlaceholderText(tr(placeholders[index]));
    search();
}

// Only the current tab's list is touched. The others keep their former content until their tab is
// selected, and that selection calls this again with the text of that moment.
void KVSearchWidget::search()
{
    const QString text = m_searchEdit->text();
    switch (m_tabWidget->currentIndex()) {
    case 0:
        text.isEmpty() ? m_listAllView->clear() : m_listAllView->setFilterKeywords(text);
        break;
    case 1:
        text.isEmpty() ? m_listMeetingView->clear() : m_listMeetingView->setFilterKeywords(text);
        break;
    case 2:
        text.isEmpty() ? m_listContactView->clear() : m_listContactView->setFilterKeywords(text);
        break;
    case 3:
        text.isEmpty() ? m_listTerminalView->clear() : m_listTerminalView->setFilterKeywords(text);
        break;
    default:
        break;
    }
}

void KVSearchWidget::itemClicked(QModelIndex index)
{
    if (!isChoosable(index.data(Qt::UserRole)))
        return;
    // Hidden before the signal goes out, so receivers act with the panel already out of the way.
    hide();
    emit clicked(index);
}

void KVSearchWidget::showEvent(QShowEvent *event)
{
    // The field takes focus by click only, so it is focused here in code to let the user type at
    // once.
    m_searchEdit->setFocus(Qt::OtherFocusReason);
    // The panel filters its own events while it is shown; hideEvent takes the filter off again.
    installEventFilter(this);
    QWidget::showEvent(event);
}

void KVSearchWidget::hideEvent(QHideEvent *event)
{
    removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool KVSearchWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The second test keeps the panel open if it is still the active window when the event
    // arrives. The event itself is passed on, not swallowed.
    if (event->type() == QEvent::WindowDeactivate && QApplication::activeWindow() != this)
        hide();
    return QWidget::eventFilter(watched, event);
}

void KVSearchWidget::timerEvent(QTimerEvent *event)
{
    // Qt timers repeat, so this one is killed at its first expiry to make it fire once. The id
    // returns to 0 so that the next keystroke does not kill a timer that is already gone.
    if (event->timerId() == m_searchTimer) {
        killTimer(m_searchTimer);
        m_searchTimer = 0;
        search();
    }
    QWidget::timerEvent(event);
}
