/*
 * Turns clicks on the four buttons into OnControlType codes and draws the strip. It keeps no
 * patrol or paging state, so the owner must call setControlEnabled() and setOrderType() whenever
 * either changes.
 */
#include "Jurisline/UI/meeting/PlayOrderControl.h"

#include "ui_PlayOrderControl.h"

#include <QPainter>
#include <QStyleOption>

namespace {

const char kEnabledStyle[] = "background-color:rgb(36, 68, 105);";
// An opaque grey: style sheets read "rgba(53,53,53)" as this, with a warning each time.
const char kDisabledStyle[] = "background-color:rgb(53, 53, 53);";
const char kPatrolIdle[] = ":/Image/patorl_normal.png";
const char kPatrolRunning[] = ":/Image/patorl_hover.png";

} // namespace

PlayOrderControl::PlayOrderControl(QWidget *parent) : QWidget(parent), ui(new Ui::PlayOrderControl)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_WState_WindowOpacitySet);
    setWindowOpacity(0.8);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(ui->btnAutoPlay, &QToolButton::clicked, this, &PlayOrderControl::onClickOrderAuto);
    connect(ui->btnUp, &QToolButton::clicked, this, &PlayOrderControl::onClickOrderUp);
    connect(ui->btnOrignal, &QToolButton::clicked, this, &PlayOrderControl::onClickOrderOrignal);
    connect(ui->btnDown, &QToolButton::clicked, this, &PlayOrderControl::onClickOrderDown);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Ui::PlayOrderControl
// to delete it.
PlayOrderControl::~PlayOrderControl() = default;

void PlayOrderControl::onClickOrderAuto() { emit OnControlType(0); }

void PlayOrderControl::onClickOrderUp() { emit OnControlType(1); }

void PlayOrderControl::onClickOrderOrignal() { emit OnControlType(2); }

void PlayOrderControl::onClickOrderDown() { emit OnControlType(3); }

void PlayOrderControl::setControlEnabled(bool enabled)
{
    for (QToolButton *button : {ui->btnAutoPlay, ui->btnUp, ui->btnOrignal, ui->btnDown})
        button->setEnabled(enabled);
    // Without a selector the rule colours the strip and its child buttons alike.
    setStyleSheet(QLatin1String(enabled ? kEnabledStyle : kDisabledStyle));
}

void PlayOrderControl::setOrderType(bool running)
{
    // Built anew on each call: addFile() only adds pictures, so the former Normal picture would
    // stay in a reused icon.
    QIcon icon;
    icon.addFile(QLatin1String(running ? kPatrolRunning : kPatrolIdle), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QLatin1String(kPatrolRunning), QSize(), QIcon::Active, QIcon::Off);
    ui->btnAutoPlay->setIcon(icon);
}

// A QWidget subclass paints no style sheet background by itself; PE_Widget with an option filled
// from this widget lets the style apply the sheet.
void PlayOrderControl::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
