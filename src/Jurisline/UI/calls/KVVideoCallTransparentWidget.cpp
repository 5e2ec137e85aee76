/*
 * Builds the control layer laid over a video call as one vertical stack of fixed-height rows, with
 * a stretching gap between the texts at the top and the buttons at the bottom. It keeps no call
 * state: the owner pushes texts and visibility in through the setters, and clicks go out as
 * signals. Only the maximize button also acts on this window, before its signal goes out. The
 * constructor fills every pointer of the form before it connects the slots, which use them
 * unchecked.
 */
#include "Jurisline/UI/calls/KVVideoCallTransparentWidget.h"

#include "Jurisline/UI/calls/KVCallWindowBase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace Ui {
// Non-owning pointers filled by the constructor; each widget belongs to its Qt parent, so deleting
// this struct deletes no widget.
struct KVVideoCallTransparentWidget {
    QWidget *widgetTitleArea = nullptr;
    QLabel *labelVideoCall = nullptr;
    QPushButton *pushButtonMin = nullptr;
    QPushButton *pushButtonNormal = nullptr;
    QPushButton *pushButtonClose = nullptr;
    QWidget *widgetNameArea = nullptr;
    QLabel *labelUserName = nullptr;
    QWidget *widgetStatusArea = nullptr;
    QLabel *labelStatus = nullptr;
    QWidget *widgetDurationArea = nullptr;
    QLabel *DurationLabel = nullptr;
    QWidget *widgetToolButtons = nullptr;
    QToolButton *toolButtonBanMic = nullptr;
    QToolButton *toolButtonVoiceCall = nullptr;
    QToolButton *toolButtonMute = nullptr;
    QWidget *widgetHangUpArea = nullptr;
    QToolButton *toolButtonHangUp = nullptr;
};
} // namespace Ui

namespace {

// Makes a row of fixed height that may grow in width without limit. A minWidth of 0 sets no
// explicit minimum, so the row's contents decide it. The new layout comes back through the last
// argument, without spacing or margins; a row that wants some sets them afterwards.
QWidget *row(QWidget *parent, const char *name, int minWidth, int height, QBoxLayout **layout)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    w->setMinimumSize(minWidth, height);
    w->setMaximumSize(QWIDGETSIZE_MAX, height);
    *layout = new QHBoxLayout(w);
    (*layout)->setSpacing(0);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    return w;
}

// The row's fixed height wins over h: the name row passes 50 but stays 30 px high.
QSpacerItem *spacer(int w, int h, QSizePolicy::Policy hp) { return new QSpacerItem(w, h, hp, QSizePolicy::Minimum); }

} // namespace

KVVideoCallTransparentWidget::KVVideoCallTransparentWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVVideoCallTransparentWidget)
{
    // The first rule of the style sheet finds this widget by its object name. As an id selector it
    // outranks the transparent QWidget rule after it, which would otherwise apply here too.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KVVideoCallTransparentWidget"));
    resize(360, 640);
    setMinimumSize(360, 640);
    setStyleSheet(QStringLiteral("QWidget#KVVideoCallTransparentWidget{background-color:gray;}"
                                 "QWidget{background:transparent;}"
                                 "QLabel{background:transparent;font-family:\"微软雅黑\";font-weight:500;color:#ffffff;}"));
    auto *vertical = new QVBoxLayout(this);
    vertical->setSpacing(0);
    vertical->setContentsMargins(3, 0, 3, 0);

    // One variable serves all rows and points to the layout of the latest row() call, so a row's
    // items must be added before the next row is made.
    QBoxLayout *l = nullptr;
    ui->widgetTitleArea = row(this, "widgetTitleArea", 360, 35, &l);
    ui->widgetTitleArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->widgetTitleArea->setStyleSheet(QStringLiteral("QWidget{background:black;}"));
    l->setContentsMargins(5, 0, 5, 0);
    ui->labelVideoCall = new QLabel(tr("VideoCall"), ui->widgetTitleArea);
    ui->labelVideoCall->setObjectName(QStringLiteral("labelVideoCall"));
    ui->labelVideoCall->setMinimumWidth(75);
    ui->labelVideoCall->setStyleSheet(QStringLiteral("font-size: 16px;"));
    l->addWidget(ui->labelVideoCall);
    l->addItem(spacer(40, 20, QSizePolicy::Expanding));
    ui->pushButtonMin = kvcall::titleButton(ui->widgetTitleArea, "pushButtonMin", ":/Image/tonghua_zuixiao.png",
                                            ":/Image/tonghua_zuixiao_press.png", tr("Min"));
    ui->pushButtonNormal = kvcall::titleButton(ui->widgetTitleArea, "pushButtonNormal", ":/Image/tonghua_zuida.png",
                                               ":/Image/tonghua_zuida_press.png", tr("Normal"));
    // The checked state is the record of whether the window is maximized;
    // onPushButtonNormalClicked reads it.
    ui->pushButtonNormal->setCheckable(true);
    ui->pushButtonClose = kvcall::titleButton(ui->widgetTitleArea, "pushButtonClose", ":/Image/tonghua_close.png",
                                              ":/Image/tonghua_close_press.png", tr("Close"));
    for (QPushButton *b : {ui->pushButtonMin, ui->pushButtonNormal, ui->pushButtonClose})
        l->addWidget(b);
    vertical->addWidget(ui->widgetTitleArea);
    vertical->addItem(new QSpacerItem(20, 49, QSizePolicy::Minimum, QSizePolicy::Fixed));

    ui->widgetNameArea = row(this, "widgetNameArea", 360, 30, &l);
    ui->labelUserName = new QLabel(tr("User Name"), ui->widgetNameArea);
    ui->labelUserName->setObjectName(QStringLiteral("labelUserName"));
    ui->labelUserName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->labelUserName->setMinimumSize(150, 30);
    ui->labelUserName->setMaximumSize(800, 30);
    ui->labelUserName->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
    ui->labelUserName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->addItem(spacer(10, 50, QSizePolicy::MinimumExpanding));
    l->addWidget(ui->labelUserName);
    // Maximum makes 1120 px an upper bound: the gap right of the name shrinks to nothing in a
    // narrow window. The status row below does the same with 1060.
    l->addItem(spacer(1120, 20, QSizePolicy::Maximum));
    vertical->addWidget(ui->widgetNameArea);

    ui->widgetStatusArea = row(this, "widgetStatusArea", 0, 25, &l);
    ui->labelStatus = new QLabel(tr("Waiting..."), ui->widgetStatusArea);
    ui->labelStatus->setObjectName(QStringLiteral("labelStatus"));
    ui->labelStatus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->labelStatus->setMinimumSize(200, 25);
    ui->labelStatus->setMaximumSize(800, 25);
    ui->labelStatus->setStyleSheet(QStringLiteral("font-size: 14px;"));
    l->addItem(spacer(10, 10, QSizePolicy::MinimumExpanding));
    l->addWidget(ui->labelStatus);
    l->addItem(spacer(1060, 20, QSizePolicy::Maximum));
    vertical->addWidget(ui->widgetStatusArea);
    // The only gap that stretches vertically. With its 280 px the stack adds up to 649 px, so at
    // the minimum height of 640 it gives way to 271. When the name and status rows are hidden it
    // takes over their 30 + 25 px, and the controls below stay where they are.
    vertical->addItem(new QSpacerItem(20, 280, QSizePolicy::Minimum, QSizePolicy::Expanding));

    ui->widgetDurationArea = row(this, "widgetDurationArea", 0, 40, &l);
    ui->DurationLabel = new QLabel(QStringLiteral("00:00:00"), ui->widgetDurationArea);
    ui->DurationLabel->setObjectName(QStringLiteral("DurationLabel"));
    ui->DurationLabel->setFixedSize(100, 35);
    ui->DurationLabel->setStyleSheet(QStringLiteral("font-size: 14px;"));
    ui->DurationLabel->setAlignment(Qt::AlignCenter);
    l->addItem(spacer(40, 20, QSizePolicy::Expanding));
    l->addWidget(ui->DurationLabel);
    l->addItem(spacer(40, 20, QSizePolicy::Expanding));
    vertical->addWidget(ui->widgetDurationArea);

    // 354 is the minimum window width of 360 less the 3 px margin on either side.
    ui->widgetToolButtons = row(this, "widgetToolButtons", 354, 80, &l);
    ui->widgetToolButtons->setStyleSheet(QStringLiteral("QWidget{background:transparent;}"));
    ui->toolButtonBanMic = kvcall::callButton(
        ui->widgetToolButtons, "toolButtonBanMic", tr("Ban Mic"), tr("mute"), true,
        kvcall::icon(":/Image/tonghua_jinyin.png", ":/Image/tonghua_jinyin_press.png",
                     ":/Image/tonghua_jinyin_hover.png", ":/Image/tonghua_jinyin_press_hover.png"));
    // Unlike its two neighbours this button is not checkable: a click is a single request, not a
    // state to switch on and off.
    ui->toolButtonVoiceCall = kvcall::callButton(
        ui->widgetToolButtons, "toolButtonVoiceCall", tr("Voice Call"), tr("turn to voice call"), false,
        kvcall::icon(nullptr, ":/Image/tonghua_qiehuanyuyin.png", nullptr, ":/Image/tonghua_qiehuanyuyin_hover.png"));
    // The pictures run the other way round from Ban Mic: the unchecked button shows the _press
    // picture and the checked one the plain picture.
    ui->toolButtonMute = kvcall::callButton(
        ui->widgetToolButtons, "toolButtonMute", tr("Mute"), tr("voice"), true,
        kvcall::icon(":/Image/tonghua_mianti_press.png", ":/Image/tonghua_mianti.png",
                     ":/Image/tonghua_mianti_press_hover.png", ":/Image/tonghua_mianti_hover.png"));
    l->addItem(spacer(40, 20, QSizePolicy::Expanding));
    l->addWidget(ui->toolButtonBanMic);
    l->addWidget(ui->toolButtonVoiceCall);
    l->addWidget(ui->toolButtonMute);
    l->addItem(spacer(40, 20, QSizePolicy::Expanding));
    vertical->addWidget(ui->widgetToolButtons);
    vertical->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    ui->widgetHangUpArea = row(this, "widgetHangUpArea", 0, 60, &l);
    // A spacing of -1 goes back to the style's default. The 9 px margins leave 60 - 18 = 42 px of
    // height, enough for the hang-up button's minimum of 40.
    l->setSpacing(-1);
    l->setContentsMargins(9, 9, 9, 9);
    ui->toolButtonHangUp = kvcall::hangUpButton(ui->widgetHangUpArea, tr("Hang Up"));
    ui->toolButtonHangUp->setToolTip(tr("hang up"));
    ui->toolButtonHangUp->setMinimumSize(120, 40);
    ui->toolButtonHangUp->setMaximumSize(120, QWIDGETSIZE_MAX);
    l->addItem(spacer(40, 20, QSizePolicy::Expanding));
    l->addWidget(ui->toolButtonHangUp);
    l->addItem(spacer(40, 20, QSizePolicy::Expanding));
    vertical->addWidget(ui->widgetHangUpArea);
    vertical->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Minimum));

    // Qt::Window makes this a top-level window even when it has a parent. Changing the flags hides
    // a visible widget, so this belongs here, before the first show.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::SubWindow | Qt::Window);
    setWindowOpacity(1.0);
    // On Windows a translucent background needs a frameless window, which the flags above provide.
    setAttribute(Qt::WA_TranslucentBackground);
    // The hidden duration row keeps its 40 px, so nothing moves when the clock appears.
    // sizePolicy() returns a copy, hence the change has to be set back.
    QSizePolicy keep = ui->widgetDurationArea->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->widgetDurationArea->setSizePolicy(keep);
    ui->widgetDurationArea->hide();
    connect(ui->pushButtonMin, &QPushButton::clicked, this, &KVVideoCallTransparentWidget::onPushButtonMinClicked);
    connect(ui->pushButtonNormal, &QPushButton::clicked, this, &KVVideoCallTransparentWidget::onPushButtonNormalClicked);
    connect(ui->pushButtonClose, &QPushButton::clicked, this, &KVVideoCallTransparentWidget::onPushButtonCloseClicked);
    connect(ui->toolButtonHangUp, &QToolButton::clicked, this, &KVVideoCallTransparentWidget::onToolButtonHangUpClicked);
    connect(ui->toolButtonBanMic, &QToolButton::clicked, this, &KVVideoCallTransparentWidget::onToolButtonBanMicClicked);
    connect(ui->toolButtonMute, &QToolButton::clicked, this, &KVVideoCallTransparentWidget::onToolButtonMuteClicked);
    connect(ui->toolButtonVoiceCall, &QToolButton::clicked, this,
            &KVVideoCallTransparentWidget::onToolButtonVoiceCallClicked);
}

KVVideoCallTransparentWidget::~KVVideoCallTransparentWidget() = default;

void KVVideoCallTransparentWidget::setUserName(const QString &text) { ui->labelUserName->setText(text); }

void KVVideoCallTransparentWidget::setStatus(const QString &text) { ui->labelStatus->setText(text); }

// Shows the text as given; the caller formats it to fit the fixed 100 px label.
void KVVideoCallTransparentWidget::setDuration(const QString &text) { ui->DurationLabel->setText(text); }

void KVVideoCallTransparentWidget::setDurationVisible(bool visible) { ui->widgetDurationArea->setVisible(visible); }

// These rows give up their space when hidden, unlike the duration row. setUserName and setStatus
// still change the texts afterwards but do not bring the rows back.
void KVVideoCallTransparentWidget::hideNameAndStatus()
{
    ui->widgetNameArea->hide();
    ui->widgetStatusArea->hide();
}

void KVVideoCallTransparentWidget::onPushButtonMinClicked() { emit pushButtonMinClicked(); }

// A checkable button toggles before it emits clicked, so isChecked() is already the state asked
// for: the first click finds it true and maximizes. Picture, tool tip and window change before the
// signal, so a receiver finds them already switched; its argument is true for maximized.
void KVVideoCallTransparentWidget::onPushButtonNormalClicked()
{
    if (ui->pushButtonNormal->isChecked()) {
        ui->pushButtonNormal->setStyleSheet(
            kvcall::titleButtonStyle(":/Image/tonghua_suoxiao.png", ":/Image/tonghua_suoxiao_press.png"));
        ui->pushButtonNormal->setToolTip(tr("restore"));
        showMaximized();
        emit pushButtonNormalClicked(true);
    } else {
        ui->pushButtonNormal->setStyleSheet(
            kvcall::titleButtonStyle(":/Image/tonghua_zuida.png", ":/Image/tonghua_zuida_press.png"));
        ui->pushButtonNormal->setToolTip(tr("maximize"));
        showNormal();
        emit pushButtonNormalClicked(false);
    }
}

// Only reports the click: this window neither closes nor hides itself, the receiver decides.
void KVVideoCallTransparentWidget::onPushButtonCloseClicked() { emit pushButtonCloseClicked(); }

void KVVideoCallTransparentWidget::onToolButtonHangUpClicked() { emit toolButtonHangUpClicked(); }

// The button has already toggled its own picture, but the signal carries no state, so the receiver
// must keep track of the microphone itself. The same holds for the mute signal below.
void KVVideoCallTransparentWidget::onToolButtonBanMicClicked() { emit toolButtonBanMicClicked(); }

void KVVideoCallTransparentWidget::onToolButtonMuteClicked() { emit toolButtonMuteClicked(); }

void KVVideoCallTransparentWidget::onToolButtonVoiceCallClicked() { emit toolButtonVoiceCallClicked(); }
