/*
 * Lets the user pick a begin and an end date with one calendar serving both edits. A dynamic
 * property on the edits marks the current one and drives both the logic and the highlight. Focus
 * on an edit makes it current and shows its date in the calendar; a calendar click or a change in
 * the current edit moves the other edit when the order would break. Dates set from code come back
 * through dateEditChanged, whose tests of sender and current edit keep the two edits from chasing
 * each other.
 */
#include "Jurisline/UI/meetings/KVCalendarWidget.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The selector in kEditStyle spells the same name, so a rename here needs one there too, or the
// current edit loses its highlight.
const char kCheckedProperty[] = "checked";

const char kEditStyle[] = "QDateTimeEdit{font-family: \"Microsoft YaHei UI\"; font-size: 14px; color: rgb(67, 134, 250); "
                          "background: rgba(255, 255, 255, 178); border-radius: 2px; border: none;}"
                          "QDateTimeEdit[checked=\"true\"]{background: rgb(255, 255, 255); "
                          "border: 1px solid rgb(18, 98, 234);}";

// The # rules match object names set in buildForm; the label and button rules reach the children
// of the central widget by type.
const char kCentralStyle[] =
    "QWidget#centralWidget{background: rgb(248, 248, 248); border-radius: 4px;}"
    "QWidget#widgetTop{background: rgb(67, 134, 250); border-bottom: 1px solid rgb(37, 118, 246);}"
    "QLabel{font-family: \"Microsoft YaHei UI\"; font-size: 14px; color: rgb(250, 250, 250);}"
    "QPushButton{border: none; background: transparent; color: rgb(66, 66, 66);}"
    "QPushButton:hover{color: rgb(67, 134, 250);}"
    "QPushButton:default{color: rgb(67, 134, 250);}";

QDateTimeEdit *dateEdit(QWidget *parent, const char *name)
{
    auto *edit = new QDateTimeEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumHeight(30);
    edit->setMaximumHeight(30);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Just the date is shown, but the edit still holds a time, which setDateOf reads back when it
    // changes the day.
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)));
    edit->setCalendarPopup(false);
    return edit;
}

// The date changed, the time part kept.
void setDateOf(QDateTimeEdit *edit, const QDate &date)
{
    edit->setDateTime(QDateTime(date, edit->time()));
}

} // namespace

KVCalendarWidget::KVCalendarWidget(QWidget *parent) : QDialog(parent), m_editStyle(QLatin1String(kEditStyle))
{
    // Must come first: the rest of the constructor uses the widgets it creates.
    buildForm();
    // Replaces the dialog's own window flags. As a popup it closes on a click outside, which
    // QDialog turns into a reject.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Keeps the window's 5 px margins see-through, so that the panel's shadow falls on what lies
    // behind the dialog.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(m_centralWidget);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1, 1);
    m_centralWidget->setGraphicsEffect(shadow);

    QDateTime end = kvNow();
    end.setTime(QTime(23, 59, 59));
    // addMonths takes the month's last day where the same day doesn't exist: on 31 March 2023 the
    // range is 28 February 00:00:00 to 31 March 23:59:59.
    QDateTime begin = end.addMonths(-1);
    begin.setTime(QTime(0, 0, 0));
    m_begDatetime->setDateTime(begin);
    m_endDatetime->setDateTime(end);

    m_begDatetime->installEventFilter(this);
    m_endDatetime->installEventFilter(this);
    m_begDatetime->setStyleSheet(m_editStyle);
    m_endDatetime->setStyleSheet(m_editStyle);
    makeCurrent(m_begDatetime);
    m_calendarWidget->setSelectedDate(m_begDatetime->date());
    // These are the object names Qt gives the buttons inside its calendar. findChild returns null
    // when a name isn't found, hence the test. The month and year buttons are disabled; the arrows
    // stay in use.
    for (const char *name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
        if (auto *button = m_calendarWidget->findChild<QToolButton *>(QLatin1String(name)))
            button->setEnabled(false);
    }
    for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        if (auto *button = m_calendarWidget->findChild<QToolButton *>(QLatin1String(name)))
            button->setCursor(Qt::PointingHandCursor);
    }
    // Connected after the starting dates are set, so that the setup doesn't run dateEditChanged.
    connect(m_begDatetime, &QDateTimeEdit::dateChanged, this, &KVCalendarWidget::dateEditChanged);
    connect(m_endDatetime, &QDateTimeEdit::dateChanged, this, &KVCalendarWidget::dateEditChanged);
    // clicked comes from the mouse on a day, not from setSelectedDate, so code can move the
    // calendar without ending up in calendarClicked.
    connect(m_calendarWidget, &QCalendarWidget::clicked, this, &KVCalendarWidget::calendarClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    moveToCenter(this);
}

void KVCalendarWidget::buildForm()
{
    setObjectName(QStringLiteral("KVCalendarWidget"));
    resize(307, 341);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWindowTitle(QString());
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_4"));
    outer->setSpacing(0);
    outer->setContentsMargins(5, 5, 5, 5);
    outer->setSizeConstraint(QLayout::SetNoConstraint);

    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    m_centralWidget->setStyleSheet(QLatin1String(kCentralStyle));
    outer->addWidget(m_centralWidget);
    auto *column = new QVBoxLayout(m_centralWidget);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto *top = new QWidget(m_centralWidget);
    top->setObjectName(QStringLiteral("widgetTop"));
    top->setMinimumHeight(40);
    top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    top->setAttribute(Qt::WA_StyledBackground);
    auto *topRow = new QHBoxLayout(top);
    topRow->setObjectName(QStringLiteral("horizontalLayout"));
    auto *beginLabel = new QLabel(tr("begin"), top);
    beginLabel->setObjectName(QStringLiteral("label"));
    beginLabel->setAlignment(Qt::AlignCenter);
    m_begDatetime = dateEdit(top, "begDatetime");
    auto *endLabel = new QLabel(tr("end"), top);
    endLabel->setObjectName(QStringLiteral("label_2"));
    endLabel->setAlignment(Qt::AlignCenter);
    m_endDatetime = dateEdit(top, "endDatetime");
    topRow->addWidget(beginLabel);
    topRow->addWidget(m_begDatetime);
    topRow->addWidget(endLabel);
    topRow->addWidget(m_endDatetime);
    column->addWidget(top);

    m_calendarWidget = new QCalendarWidget(m_centralWidget);
    m_calendarWidget->setObjectName(QStringLiteral("calendarWidget"));
    m_calendarWidget->setFirstDayOfWeek(Qt::Monday);
    m_calendarWidget->setGridVisible(true);
    m_calendarWidget->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_calendarWidget->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendarWidget->setNavigationBarVisible(true);
    m_calendarWidget->setDateEditEnabled(true);
    column->addWidget(m_calendarWidget);

    auto *bottom = new QWidget(m_centralWidget);
    bottom->setObjectName(QStringLiteral("widgetBottom"));
    bottom->setMinimumHeight(40);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    bottomRow->addItem(new QSpacerItem(164, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnOk = new QPushButton(tr("OK"), bottom);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setMinimumSize(50, 23);
    m_btnOk->setCursor(Qt::PointingHandCursor);
    // Enter presses OK and the :default rule colours it blue, unless another auto-default button
    // has the focus.
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(tr("Cancel"), bottom);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setMinimumSize(50, 23);
    m_btnCancel->setCursor(Qt::PointingHandCursor);
    bottomRow->addWidget(m_btnOk);
    bottomRow->addWidget(m_btnCancel);
    column->addWidget(bottom);
}

QDateTime KVCalendarWidget::beginDateTime() const { return m_begDatetime->dateTime(); }

QDateTime KVCalendarWidget::endDateTime() const { return m_endDatetime->dateTime(); }

// An edit without the property gives an invalid QVariant, which reads as false.
bool KVCalendarWidget::isCurrent(const QDateTimeEdit *edit) const { return edit->property(kCheckedProperty).toBool(); }

// One edit is current as long as the argument is one of the two. Another pointer would clear both,
// and calendar clicks would then change nothing.
void KVCalendarWidget::makeCurrent(QDateTimeEdit *edit)
{
    m_begDatetime->setProperty(kCheckedProperty, edit == m_begDatetime);
    m_endDatetime->setProperty(kCheckedProperty, edit == m_endDatetime);
    // A property selector is read when the style is set: set again, both edits take their look.
    m_begDatetime->setStyleSheet(m_editStyle);
    m_endDatetime->setStyleSheet(m_editStyle);
}

// Focus chooses the current edit, but the choice outlives the focus: when a click in the calendar
// takes it away, the property still tells which date to write.
bool KVCalendarWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_begDatetime || watched == m_endDatetime)) {
        auto *edit = static_cast<QDateTimeEdit *>(watched);
        makeCurrent(edit);
        m_calendarWidget->setSelectedDate(edit->date());
    }
    // The event is just watched here; the edit must still get it to handle its own focus.
    return QDialog::eventFilter(watched, event);
}

// With 10 to 20 May and begin current, a click on 25 May gives 25 to 25 May, while a click on 15
// May leaves the end on the 20th.
void KVCalendarWidget::calendarClicked(QDate date)
{
    if (isCurrent(m_begDatetime)) {
        setDateOf(m_begDatetime, date);
        // A changed date has already run dateEditChanged, which makes the same correction, so the
        // order is then right by now.
        if (m_endDatetime->date() < date)
            setDateOf(m_endDatetime, date);
    } else if (isCurrent(m_endDatetime)) {
        setDateOf(m_endDatetime, date);
        if (m_begDatetime->date() > date)
            setDateOf(m_begDatetime, date);
    }
}

// Handles a date typed into the current edit as well as one set by calendarClicked. It relies on
// sender(), so a direct call matches neither branch.
void KVCalendarWidget::dateEditChanged(QDate date)
{
    QObject *from = sender();
    if (from == m_begDatetime && isCurrent(m_begDatetime)) {
        // Moving the end emits dateChanged again, now from the end edit. That one isn't current,
        // so the nested call does nothing and the calendar stays on the begin date.
        if (m_endDatetime->date() < date)
            setDateOf(m_endDatetime, date);
        m_calendarWidget->setSelectedDate(date);
    } else if (from == m_endDatetime && isCurrent(m_endDatetime)) {
        if (m_begDatetime->date() > date)
            setDateOf(m_begDatetime, date);
        m_calendarWidget->setSelectedDate(date);
    }
}
