/*
 * Turns clicks on a floating bar into signals and mirrors the layout it is told about. One table,
 * m_layoutButtons, ties each layout button to two numbers: a click goes out as a pane count
 * through onSetLayout, while the layout in force comes back as a grid code through
 * setLayoutChecked. The click connections are made from the same table, so a new layout button
 * needs only a row there.
 */
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"

#include "ui_KVFloatMeetingcontrol.h"

#include <QKeyEvent>

KVFloatMeetingcontrol::KVFloatMeetingcontrol(QWidget *parent) : QWidget(parent), ui(new Ui::KVFloatMeetingcontrol)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Opacity works on top-level windows, which the Dialog flag above makes this widget despite
    // its parent.
    setWindowOpacity(0.8);

    // Left to right as the bar shows them: the pane count each emits and the grid code that checks it.
    m_layoutButtons = {
        {ui->toolLayout1, 1, 0x101},   {ui->toolLayout2, 2, 0x103},   {ui->toolLayout4, 4, 0x104},
        {ui->toolLayout9, 9, 0x105},   {ui->toolLayout6, 6, 0x207},   {ui->toolLayout12, 12, 0x106},
        {ui->toolLayout16, 16, 0x107}, {ui->toolLayout25, 25, 0x108},
    };
    for (const LayoutButton &entry : qAsConst(m_layoutButtons))
        connect(entry.button, &QToolButton::clicked, this, &KVFloatMeetingcontrol::onSetLayout);
    connect(ui->toolFullScreen, &QToolButton::clicked, this, &KVFloatMeetingcontrol::onClickedFullscree);
    connect(ui->toolSpeakerView, &QToolButton::clicked, this, &KVFloatMeetingcontrol::onSwitchSpeakerView);
}

KVFloatMeetingcontrol::~KVFloatMeetingcontrol() = default;

void KVFloatMeetingcontrol::onSetLayout()
{
    // sender() is null when the slot is called directly and not by a signal; nothing happens then.
    auto *clicked = qobject_cast<QToolButton *>(sender());
    if (!clicked)
        return;
    // A checkable button has already toggled when clicked arrives, so unchecked here means the
    // user switched the current layout off.
    if (!clicked->isChecked()) {
        emit setMainLayout(0);
        return;
    }
    int count = 0;
    // setChecked does not emit clicked, so the slot is not entered again. With 9 checked, a click
    // on 4 unchecks 9 and emits 4.
    for (const LayoutButton &entry : qAsConst(m_layoutButtons)) {
        if (entry.button == clicked)
            count = entry.count;
        else
            entry.button->setChecked(false);
    }
    emit setMainLayout(count);
}

void KVFloatMeetingcontrol::setLayoutChecked(int layoutCode)
{
    for (const LayoutButton &entry : qAsConst(m_layoutButtons))
        entry.button->setChecked(entry.code == layoutCode);
}

void KVFloatMeetingcontrol::setMode(int mode)
{
    const bool fullScreenOnly = mode == 0 || mode == 1;
    ui->toolSpeakerView->hide();
    ui->widgetLayoutTool->setVisible(!fullScreenOnly);
    ui->toolFullScreen->setVisible(fullScreenOnly);
}

void KVFloatMeetingcontrol::setFullScreenStyle(const QString &styleSheet, const QString &toolTip)
{
    ui->toolFullScreen->setStyleSheet(styleSheet);
    ui->toolFullScreen->setToolTip(toolTip);
}

void KVFloatMeetingcontrol::setViewSwitchStyle(const QString &styleSheet, const QString &toolTip)
{
    ui->toolSpeakerView->setStyleSheet(styleSheet);
    ui->toolSpeakerView->setToolTip(toolTip);
}

void KVFloatMeetingcontrol::onClickedFullscree() { emit onMainClickedFullscreen(); }

void KVFloatMeetingcontrol::onSwitchSpeakerView() { emit onMainSwitchSpeakerView(); }

void KVFloatMeetingcontrol::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        emit exitFullScreen();
    QWidget::keyPressEvent(event);
}
