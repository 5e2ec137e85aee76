/*
 * Builds the whole voice call form by hand in the constructor and keeps pointers to its widgets in
 * the Ui struct. The column is a title row, centred rows for name, status, duration and tool
 * buttons, and a hang-up row, with spacers between them. Clicks on the call buttons and on close
 * go straight to slots of the base class, and only the maximise toggle is handled here. The base
 * answers through the virtual overrides, which supply the wording and fill the labels, so these
 * must exist before the call signals are connected.
 */
#include "Jurisline/UI/calls/KVVoiceCallWidget.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace Ui {
// Holds plain pointers that own nothing: the widgets belong to their Qt parents, and deleting the
// struct leaves them alone. The header only declares it, so its layout can change without touching
// the header.
struct KVVoiceCallWidget {
    QWidget *widgetTitleArea = nullptr;
    QLabel *labelVideoCall = nullptr;
    QPushButton *pushButtonMin = nullptr;
    QPushButton *pushButtonNormal = nullptr;
    QPushButton *pushButtonClose = nullptr;
    QLabel *labelPeerUser = nullptr;
    QLabel *Statuslabel = nullptr;
    QWidget *widgetDurationArea = nullptr;
    QLabel *Durationlabel = nullptr;
    QWidget *widgetToolButtons = nullptr;
    QToolButton *toolButtonBanMic = nullptr;
    QToolButton *toolButtonMute = nullptr;
    QToolButton *toolButtonHangUp = nullptr;
};
} // namespace Ui

namespace {

// The layout that receives the item takes ownership of it. Two of these around a widget share the
// spare width equally: the 250 px status label in a 360 px row gets 55 px on each side.
QSpacerItem *hSpacer() { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); }

// A row widget whose layout holds spacer, the widget, spacer.
QWidget *centredRow(QWidget *parent, const char *name, QWidget *content, int height)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    // Equal minimum and maximum fix the height, while the width stays free to follow the window.
    row->setMinimumSize(0, height);
    row->setMaximumSize(QWIDGETSIZE_MAX, height);
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(hSpacer());
    // The row becomes the owner, so callers may pass a widget made without a parent.
    content->setParent(row);
    layout->addWidget(content);
    layout->addItem(hSpacer());
    return row;
}

} // namespace

KVVoiceCallWidget::KVVoiceCallWidget(QWidget *parent) : KVCallWindowBase(parent), ui(new Ui::KVVoiceCallWidget)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KVVoiceCallWidget"));
    resize(360, 640);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(360, 640);
    // The background rule is keyed by object name, so the picture shows only while the window
    // bears the name set above. The QLabel rule reaches every label inside; their own sheets add a
    // size, and for the peer name a weight that overrides the 500 here.
    setStyleSheet(QStringLiteral("QWidget#KVVoiceCallWidget{background-image:url(:/Image/tonghua_bg.png);}"
                                 "QLabel{background:transparent;font-family:\"微软雅黑\";font-weight:500;color:#ffffff;}"));
    auto *vertical = new QVBoxLayout(this);
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);

    ui->widgetTitleArea = new QWidget(this);
    ui->widgetTitleArea->setObjectName(QStringLiteral("widgetTitleArea"));
    ui->widgetTitleArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->widgetTitleArea->setMinimumSize(360, 35);
    ui->widgetTitleArea->setMaximumSize(QWIDGETSIZE_MAX, 35);
    ui->widgetTitleArea->setStyleSheet(QStringLiteral("QWidget{background:transparent;}"));
    auto *title = new QHBoxLayout(ui->widgetTitleArea);
    title->setSpacing(0);
    // The top margin of 8 leaves 27 of the row's 35 px for the title and its buttons.
    title->setContentsMargins(5, 8, 5, 0);
    ui->labelVideoCall = new QLabel(tr("VoiceCall"), ui->widgetTitleArea);
    ui->labelVideoCall->setObjectName(QStringLiteral("labelVideoCall"));
    ui->labelVideoCall->setMinimumWidth(75);
    ui->labelVideoCall->setStyleSheet(QStringLiteral("font-size: 16px;"));
    title->addWidget(ui->labelVideoCall);
    title->addItem(hSpacer());
    ui->pushButtonMin = kvcall::titleButton(ui->widgetTitleArea, "pushButtonMin", ":/Image/tonghua_zuixiao.png",
                                            ":/Image/tonghua_zuixiao_press.png", tr("Min"));
    ui->pushButtonNormal = kvcall::titleButton(ui->widgetTitleArea, "pushButtonNormal", ":/Image/tonghua_zuida.png",
                                               ":/Image/tonghua_zuida_press.png", tr("Normal"));
    // A checkable button flips its state before it emits clicked, and showNormalSize relies on
    // that to know which way to go.
    ui->pushButtonNormal->setCheckable(true);
    ui->pushButtonClose = kvcall::titleButton(ui->widgetTitleArea, "pushButtonClose", ":/Image/tonghua_close.png",
                                              ":/Image/tonghua_close_press.png", tr("Close"));
    title->addWidget(ui->pushButtonMin);
    title->addWidget(ui->pushButtonNormal);
    title->addWidget(ui->pushButtonClose);
    vertical->addWidget(ui->widgetTitleArea);
    vertical->addItem(new QSpacerItem(20, 110, QSizePolicy::Minimum, QSizePolicy::Minimum));

    ui->labelPeerUser = new QLabel(tr("UserName"));
    ui->labelPeerUser->setObjectName(QStringLiteral("labelPeerUser"));
    ui->labelPeerUser->setMinimumSize(180, 30);
    ui->labelPeerUser->setMaximumSize(QWIDGETSIZE_MAX, 30);
    ui->labelPeerUser->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
    ui->labelPeerUser->setAlignment(Qt::AlignCenter);
    vertical->addWidget(centredRow(this, "widgetNameArea", ui->labelPeerUser, 40));

    // This text stands until the first showStatus call replaces it.
    ui->Statuslabel = new QLabel(tr("waiting for acceptance..."));
    ui->Statuslabel->setObjectName(QStringLiteral("Statuslabel"));
    ui->Statuslabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    ui->Statuslabel->setFixedSize(250, 20);
    ui->Statuslabel->setStyleSheet(QStringLiteral("font-size:14px;"));
    ui->Statuslabel->setAlignment(Qt::AlignCenter);
    vertical->addWidget(centredRow(this, "widgetStatusArea", ui->Statuslabel, 25));
    // This is the column's one vertically expanding spacer. It takes the height that maximising
    // adds, so name and status stay near the top and the buttons near the bottom; it may also
    // shrink below 216 when space is short.
    vertical->addItem(new QSpacerItem(20, 216, QSizePolicy::Minimum, QSizePolicy::Expanding));

    ui->Durationlabel = new QLabel(QStringLiteral("00:00:00"));
    ui->Durationlabel->setObjectName(QStringLiteral("Durationlabel"));
    ui->Durationlabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    ui->Durationlabel->setFixedSize(100, 40);
    ui->Durationlabel->setStyleSheet(QStringLiteral("font-size: 14px;"));
    ui->Durationlabel->setAlignment(Qt::AlignCenter);
    // The row is kept as well as the label, because hiding and showing the duration works on the
    // whole row.
    ui->widgetDurationArea = centredRow(this, "widgetDurationArea", ui->Durationlabel, 40);
    vertical->addWidget(ui->widgetDurationArea);

    ui->widgetToolButtons = new QWidget;
    ui->widgetToolButtons->setObjectName(QStringLiteral("widgetToolButtons"));
    ui->widgetToolButtons->setMinimumSize(205, 75);
    ui->widgetToolButtons->setMaximumSize(300, 75);
    ui->widgetToolButtons->setStyleSheet(QStringLiteral("QWidget{background:transparent;}"));
    auto *tools = new QHBoxLayout(ui->widgetToolButtons);
    tools->setSpacing(0);
    tools->setContentsMargins(0, 0, 0, 0);
    ui->toolButtonBanMic = kvcall::callButton(
        ui->widgetToolButtons, "toolButtonBanMic", tr("Ban Mic"), tr("mute"), true,
        kvcall::icon(":/Image/tonghua_jinyin.png", ":/Image/tonghua_jinyin_press.png",
                     ":/Image/tonghua_jinyin_hover.png", ":/Image/tonghua_jinyin_press_hover.png"));
    // The pictures come in the opposite order to the microphone button's: here the "_press" file
    // is first and the plain one second, and likewise for the hover pair. Copying one call's order
    // to the other would swap the pictures shown.
    ui->toolButtonMute = kvcall::callButton(
        ui->widgetToolButtons, "toolButtonMute", tr("Mute"), tr("voice"), true,
        kvcall::icon(":/Image/tonghua_mianti_press.png", ":/Image/tonghua_mianti.png",
                     ":/Image/tonghua_mianti_press_hover.png", ":/Image/tonghua_mianti_hover.png"));
    tools->addWidget(ui->toolButtonBanMic);
    tools->addItem(new QSpacerItem(45, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    tools->addWidget(ui->toolButtonMute);
    QWidget *toolRow = centredRow(this, "widgetToolButtonArea", ui->widgetToolButtons, 75);
    toolRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Replaces the minimum width of 0 set by centredRow, and repeats its height of 75 because both
    // are set together.
    toolRow->setMinimumSize(360, 75);
    vertical->addWidget(toolRow);
    vertical->addItem(new QSpacerItem(20, 25, QSizePolicy::Minimum, QSizePolicy::Fixed));

    ui->toolButtonHangUp = kvcall::hangUpButton(nullptr, tr("hang up"));
    ui->toolButtonHangUp->setFixedSize(120, 40);
    ui->toolButtonHangUp->setIconSize(QSize(20, 20));
    // Built without centredRow, so this row keeps the layout's default margins and takes its
    // height from the 40 px button instead of a fixed value.
    auto *hangUpArea = new QWidget(this);
    hangUpArea->setObjectName(QStringLiteral("widgetHangUpArea"));
    auto *hangUpRow = new QHBoxLayout(hangUpArea);
    hangUpRow->addItem(hSpacer());
    ui->toolButtonHangUp->setParent(hangUpArea);
    hangUpRow->addWidget(ui->toolButtonHangUp);
    hangUpRow->addItem(hSpacer());
    vertical->addWidget(hangUpArea);
    vertical->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Minimum));

    setAttribute(Qt::WA_DeleteOnClose);
    // Adds to the flags the window already has, and runs before the first show because changing
    // the flags of a visible window hides it.
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(tr("KVVoiceCall"));
    setProperty("canMove", true);
    connect(ui->pushButtonMin, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui->pushButtonNormal, &QPushButton::clicked, this, &KVVoiceCallWidget::showNormalSize);
    // Goes through cleanAndExit and not a plain close(), so that the title row's button takes the
    // base class's way of ending a call.
    connect(ui->pushButtonClose, &QPushButton::clicked, this, &KVCallWindowBase::cleanAndExit);
    connect(ui->toolButtonHangUp, &QToolButton::clicked, this, &KVCallWindowBase::onHangupClicked);
    connect(ui->toolButtonBanMic, &QToolButton::clicked, this, &KVCallWindowBase::onBanMicClicked);
    connect(ui->toolButtonMute, &QToolButton::clicked, this, &KVCallWindowBase::onMuteClicked);
    connectCallSignals();
    // A hidden widget normally gives up its place in the layout. Retaining the size reserves the
    // row's 40 px from the start, so no other row moves when durationStarted shows it.
    // sizePolicy() returns a copy, which is why it has to be set back.
    QSizePolicy keep = ui->widgetDurationArea->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->widgetDurationArea->setSizePolicy(keep);
    // An explicit hide outlasts the show() of the window, so the row stays out of sight until
    // durationStarted.
    ui->widgetDurationArea->hide();
    moveToCenter(this);
    resetDuration();
}

KVVoiceCallWidget::~KVVoiceCallWidget() = default;

// The number is ignored, as none of these texts has a place for it. StartFailedStatus gives an
// empty string, the same result as a value the switch does not know, so a caller cannot tell the
// two apart.
QString KVVoiceCallWidget::text(Text which, int) const
{
    switch (which) {
    case Text::Waiting:
        return tr("Waiting for acceptance...");
    case Text::InProgress:
        return tr("Voice call in progress...");
    case Text::StartFailedStatus:
        return QString();
    case Text::StartFailed:
        return tr("Start Talk");
    case Text::OtherAnswer:
        return tr("Peer user Agree/Disagree.");
    case Text::StoppedStatus:
        return tr("Talkback Status:Stop");
    case Text::Stopped:
        return tr("Talkback has stoped.");
    }
    return QString();
}

void KVVoiceCallWidget::showStatus(const QString &text) { ui->Statuslabel->setText(text); }

void KVVoiceCallWidget::showPeerName(const QString &name) { ui->labelPeerUser->setText(name); }

// May be called while the row is still hidden; the label keeps the text and has it ready when the
// row appears.
void KVVoiceCallWidget::showDuration(const QString &text) { ui->Durationlabel->setText(text); }

// Nothing in this class hides the row again.
void KVVoiceCallWidget::durationStarted() { ui->widgetDurationArea->show(); }

// Follows the button's checked state, not the window's: the first click checks it and maximises,
// the second unchecks it and restores. Called without a click, the slot applies the current state
// again and toggles nothing.
void KVVoiceCallWidget::showNormalSize()
{
    if (ui->pushButtonNormal->isChecked()) {
        ui->pushButtonNormal->setStyleSheet(
            kvcall::titleButtonStyle(":/Image/tonghua_suoxiao.png", ":/Image/tonghua_suoxiao_press.png"));
        showMaximized();
    } else {
        // The same two pictures the constructor gave the button, so a restored window looks as it
        // did at first.
        ui->pushButtonNormal->setStyleSheet(
            kvcall::titleButtonStyle(":/Image/tonghua_zuida.png", ":/Image/tonghua_zuida_press.png"));
        showNormal();
    }
}
