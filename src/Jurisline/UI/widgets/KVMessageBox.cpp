/*
 * Shows messages in a frameless white panel, either as a notice whose call returns at once or as a
 * modal box that yields the clicked button. The constructor builds and wires the form;
 * makeNotice() and question() then fill it, set the time-out and place it. showEvent() starts the
 * countdown, mouse moves restart it, and timerEvent() ends it with a fade that closes the box.
 * Button clicks go through done(), other closes through closeEvent(), and both stop the countdown.
 * The time-out must be set before showing, because setTimeout() starts no timer.
 */
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVScreens.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "ui_KVMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimerEvent>

namespace {

// Backgrounds are horizontal gradients whose two stops carry one colour.
#define KV_FLAT(colour) "qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 " colour ", stop:1 " colour ")"

// An id selector outranks the [default=true] attribute selector, so a button with the object name
// redPushButton stays red even when it is the default.
const char kButtonStyle[] =
    "QPushButton{\n"
    "border:1px solid rgb(67, 134, 250);\n"
    "border-radius:4px;\n"
    "color:rgb(67, 134, 250);\n"
    "background:" KV_FLAT("rgb(255, 255, 255)") ";\n"
    "font-family:\"Microsoft YaHei UI\";\n"
    "font-size:14px;\n"
    "padding-left:4px;\n"
    "padding-right:4px;\n"
    "}\n"
    "QPushButton:hover,QPushButton:pressed{\n"
    "background:" KV_FLAT("#f5f7f9") ";\n"
    "}\n"
    "#redPushButton{\n"
    "border:1px solid rgb(235, 235, 235);\n"
    "color:white;\n"
    "background:" KV_FLAT("rgb(255, 0, 0)") ";\n"
    "}\n"
    "#redPushButton:hover,#redPushButton:pressed{\n"
    "border-color:rgb(255, 255, 250);\n"
    "background:" KV_FLAT("#e01010") ";\n"
    "}\n"
    "QPushButton[default=true]{\n"
    "color:white;\n"
    "background:" KV_FLAT("rgb(67, 134, 250)") ";\n"
    "}\n"
    "QPushButton[default=true]:hover,QPushButton[default=true]:pressed{\n"
    "border-color:rgb(61, 121, 224);\n"
    "background:" KV_FLAT("#3d79e0") ";\n"
    "}\n";

#undef KV_FLAT

constexpr int kTextColour[] = {51, 51, 51};
constexpr int kTitlePixels = 15;
constexpr int kTextPixels = 14;
constexpr int kMinimumTimeoutMs = 1000;
constexpr QSize kButtonSize(80, 30);

bool isStandardButton(int value)
{
    return value >= QDialogButtonBox::Ok && value <= QDialogButtonBox::RestoreDefaults;
}

void styleLabel(QLabel *label, int pixels)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(kTextColour[0], kTextColour[1], kTextColour[2]));
    label->setPalette(palette);
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    label->setFont(font);
    // A notice inside a window whose style sheet colours its labels (the download window's are
    // white on its dark bar) would take that sheet: the label's own one wins over any inherited.
    label->setStyleSheet(QStringLiteral("QLabel{background:transparent;color:rgb(%1,%2,%3);font-family:\"%4\";"
                                        "font-size:%5px;}")
                             .arg(kTextColour[0])
                             .arg(kTextColour[1])
                             .arg(kTextColour[2])
                             .arg(font.family())
                             .arg(pixels));
}

void styleButton(QPushButton *button)
{
    // The style sheet draws the buttons; no platform icons beside their texts.
    button->setIcon(QIcon());
    button->setMinimumSize(kButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    // Hovering over a button also keeps a counting box open (see the constructor).
    button->setMouseTracking(true);
}

// The area the placements measure: the parent's, else the primary screen's available area.
QSize placementArea(const QWidget *box)
{
    // Takes the parent's size even while the parent is hidden, as moveToBottomRight() does, so the
    // start and end of the slide are measured from the same area.
    if (const QWidget *parent = box->parentWidget())
        return parent->size();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}

} // namespace

KVMessageBox::KVMessageBox(QWidget *parent) : QDialog(parent), ui(new Ui::KVMessageBox)
{
    ui->setupUi(this);
    // Qt::SubWindow lacks the window bit that placeAt() tests, so a box with a parent is moved in
    // the parent's coordinates. The flags must be set before moveToCenter() below reads them.
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    // A notice closing is never a reason to end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The application's event filter lets the user drag widgets that carry this property.
    setProperty("canMove", true);
    // Hovering anywhere over the box must reach it (see eventFilter): every part of the form
    // tracks the mouse and passes unhandled moves up to the box.
    for (QWidget *child : findChildren<QWidget *>())
        child->setMouseTracking(true);

    // The dialog is translucent, so the central widget has to paint the white panel itself.
    QPalette palette = ui->centralWidget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    ui->centralWidget->setPalette(palette);
    ui->centralWidget->setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(ui->centralWidget);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1, 1);
    ui->centralWidget->setGraphicsEffect(shadow);

    styleLabel(ui->labTitle, kTitlePixels);
    styleLabel(ui->labInfo, kTextPixels);
    m_buttonStyle = QString::fromLatin1(kButtonStyle);

    // The form's button box has to come with both Ok and Cancel, since styleButton() uses the
    // pointers unchecked.
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    QPushButton *cancel = ui->buttonBox->button(QDialogButtonBox::Cancel);
    styleButton(ok);
    styleButton(cancel);
    ok->setDefault(true);
    cancel->setDefault(false);

    moveToCenter(this);

    // QDialog::done() emits accepted or rejected only for the results 1 and 0, and a standard
    // button's value is neither, so the button box's own signals are passed on here. They do not
    // close the box; onButtonClicked() does.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accepted);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::rejected);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &KVMessageBox::onButtonClicked);
    // Closing a visible dialog makes QDialog reject it, so this path and the next reach done()
    // with the result 0.
    connect(ui->btnMenuClose, &QToolButton::clicked, this, &QWidget::close);
    connect(KVScreens::instance(), &KVScreens::closeAllBoxes, this, &QWidget::close);
    installEventFilter(this);
}

// Defined here because deleting the form through unique_ptr needs its complete type, which the
// header only forward-declares.
KVMessageBox::~KVMessageBox() = default;

void KVMessageBox::setMessageType(int type)
{
    static const char *const kIcons[] = {
        nullptr,
        "border-image: url(:/Image/info.png);",
        "border-image: url(:/Image/warn.png);",
        "border-image: url(:/Image/error.png);",
        "border-image: url(:/Image/question.png);",
    };
    // Also keeps the index into kIcons within its five entries.
    if (type < Tip || type > Question)
        return;
    m_type = type;
    if (type == Tip)
        ui->labIcoMain->hide();
    else {
        ui->labIcoMain->setStyleSheet(QString::fromLatin1(kIcons[type]));
        ui->labIcoMain->show();
    }
    // A title already present is kept. So a second type set later changes the icon but not the
    // default title given by the first.
    if (!ui->labTitle->text().isEmpty())
        return;
    QString title;
    switch (type) {
    case Tip: title = tr("Tip"); break;
    case Information: title = tr("Information"); break;
    case Warn: title = tr("Warn"); break;
    case Error: title = tr("Error"); break;
    default: title = tr("Question"); break;
    }
    setTitle(title);
}

void KVMessageBox::setTitle(const QString &title)
{
    ui->labTitle->setText(title);
    setWindowTitle(title);
}

void KVMessageBox::setText(const QString &text) { ui->labInfo->setText(text); }

void KVMessageBox::setStandardButtons(int buttons)
{
    // This deletes the previous standard buttons and creates new ones, so pointers and texts
    // obtained through button() before the call are lost, and the new buttons need styling again.
    ui->buttonBox->setStandardButtons(QDialogButtonBox::StandardButtons(buttons));
    // Each standard button is one bit, so doubling walks them all, from 0x400 to 0x8000000.
    // Ok|Cancel (0x400|0x400000) passes the test twice in 18 rounds.
    for (int flag = QDialogButtonBox::Ok; flag <= QDialogButtonBox::RestoreDefaults; flag <<= 1) {
        if (!(buttons & flag))
            continue;
        if (QPushButton *push = ui->buttonBox->button(QDialogButtonBox::StandardButton(flag)))
            styleButton(push);
    }
}

QPushButton *KVMessageBox::button(int which) const
{
    return ui->buttonBox->button(QDialogButtonBox::StandardButton(which));
}

int KVMessageBox::exec()
{
    // Applied this late, the sheet meets the buttons, object names and default that the caller
    // chose after construction.
    setStyleSheet(m_buttonStyle);
    return QDialog::exec();
}

void KVMessageBox::done(int result)
{
    // Clearing the time-out as well keeps a later showEvent() from starting a new count. A visible
    // box closed from outside comes here too, through reject(), and the close() below then finds
    // the closing already under way.
    stopCountdown();
    m_timeout = 0;
    QDialog::done(result);
    // done() only hides: a box shown without its own loop is closed too, so that it is deleted.
    close();
}

bool KVMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    // Moves over any part of the box come up to it; each restarts a running count in full.
    if (watched == this && event->type() == QEvent::MouseMove && m_countdownTimer != 0) {
        // With a count of 3000 ms, a move after 2900 ms gives another full 3000. Once the fade has
        // begun there is no timer id, so moves no longer hold the box open.
        stopCountdown();
        startCountdown();
    }
    return QDialog::eventFilter(watched, event);
}

void KVMessageBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_countdownTimer || m_countdownTimer == 0) {
        QDialog::timerEvent(event);
        return;
    }
    // Qt timers repeat, so the timer is killed at its first tick; otherwise further ticks would
    // start more fades.
    stopCountdown();
    fadeOut();
}

void KVMessageBox::closeEvent(QCloseEvent *event)
{
    stopCountdown();
    m_timeout = 0;
    QDialog::closeEvent(event);
}

void KVMessageBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The count starts when the box appears, so time spent hidden is not counted. The timer test
    // prevents a second timer beside a running one.
    if (m_timeout >= 1 && m_countdownTimer == 0)
        startCountdown();
}

void KVMessageBox::onButtonClicked(QAbstractButton *button)
{
    // A button added without a standard value gives 0: the box then stays open and only the signal
    // goes out.
    const int value = ui->buttonBox->standardButton(button);
    if (isStandardButton(value))
        done(value);
    // The box still exists here although done() closed it, because Qt defers the deletion until
    // control is back in an event loop or in exec().
    emit clicked(value);
}

void KVMessageBox::setTimeout(int ms)
{
    stopCountdown();
    // Short counts are raised, so 300 becomes 1000, while 0 and negative values stay as they are
    // and mean no countdown.
    m_timeout = (ms >= 1 && ms < kMinimumTimeoutMs) ? kMinimumTimeoutMs : ms;
}

void KVMessageBox::place(int position)
{
    m_position = position;
    switch (position) {
    case Centre:
        moveToCenter(this);
        break;
    case BottomRight:
        moveToBottomRight(this);
        // Starts below the area's lower edge: in a parent 600 high, a box 150 high slides from y
        // 750 up to 440, which is 600 - 150 - 10.
        slideIn(placementArea(this).height() + height());
        break;
    case TopRight:
        moveToTopRight(this);
        // Starts just above the upper edge, so a box 150 high slides from y -150 down to 10.
        slideIn(-height());
        break;
    default:
        break;
    }
}

// Slides from the same x at fromY to where the placement put the box.
void KVMessageBox::slideIn(int fromY)
{
    // Read before the animation starts, because starting it moves the box to the start value at
    // once.
    const QRect end = geometry();
    auto *slide = new QPropertyAnimation(this, "geometry", this);
    slide->setDuration(kvIntervalMs(KVInterval::MessageBoxSlide));
    slide->setEasingCurve(QEasingCurve::OutCirc);
    slide->setStartValue(QRect(QPoint(end.x(), fromY), end.size()));
    slide->setEndValue(end);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// m_timeout itself stays unscaled, and timeout() reports it that way.
void KVMessageBox::startCountdown() { m_countdownTimer = startTimer(kvScaledMs(m_timeout), Qt::CoarseTimer); }

void KVMessageBox::stopCountdown()
{
    if (m_countdownTimer != 0)
        killTimer(m_countdownTimer);
    m_countdownTimer = 0;
}

void KVMessageBox::fadeOut()
{
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kvIntervalMs(KVInterval::MessageBoxFade));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

KVMessageBox *KVMessageBox::makeNotice(QWidget *parent, const QString &title, const QString &text, int type,
                                       int timeoutMs, int position)
{
    auto *box = new KVMessageBox(parent);
    // The type goes first, so its default title is replaced by the caller's title, even by an
    // empty one.
    box->setMessageType(type);
    box->setTitle(title);
    box->setText(text);
    // This deletes the buttons, so button() returns null for a notice.
    box->ui->buttonBox->clear();
    box->ui->buttonBox->hide();
    box->setTimeout(timeoutMs);
    box->place(position);
    box->setModal(false);
    box->setStyleSheet(box->m_buttonStyle);
    box->show();
    return box;
}

void KVMessageBox::showMessage(QWidget *parent, const QString &title, const QString &text, int timeoutMs,
                               int position)
{
    makeNotice(parent, title, text, Tip, timeoutMs, position);
}

// Only the number of arguments separates the two overloads: with five, the first integer is the
// time-out; with six, it is the type.
void KVMessageBox::showMessage(QWidget *parent, const QString &title, const QString &text, int type, int timeoutMs,
                               int position)
{
    makeNotice(parent, title, text, type, timeoutMs, position);
}

int KVMessageBox::question(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                           const QString &cancelText, int timeoutMs, int position)
{
    auto *box = new KVMessageBox(parent);
    box->setMessageType(Question);
    box->setTitle(title);
    box->setText(text);
    box->button(QDialogButtonBox::Ok)->setText(okText);
    // An empty text keeps the button's standard caption; the Ok text above is set even when empty.
    if (!cancelText.isEmpty())
        box->button(QDialogButtonBox::Cancel)->setText(cancelText);
    box->setTimeout(timeoutMs);
    box->place(position);
    // exec() applies the button style; the box deletes itself when its loop ends.
    return box->exec();
}
