/*
 * Runs the device check as a chain of four pages in one stack, one step at a time. restartCheck
 * resets the dialog and starts a timer whose tick starts the camera page; each positive answer
 * then stops its page, marks the step, turns the stack and starts the next page. m_bActive holds
 * which pages run, so that stopPages can stop exactly those however the check ends. The pages are
 * driven through the dialog's own signals, which are direct calls on the GUI thread: a page has
 * handled its stop before the next statement runs.
 */
#include "Jurisline/UI/checks/KVMeetingCheck.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/checks/KVCheckAudioWidget.h"
#include "Jurisline/UI/checks/KVCheckMicroWidget.h"
#include "Jurisline/UI/checks/KVCheckNetWidget.h"
#include "Jurisline/UI/checks/KVCheckVideoWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One head row button. text is only marked for translation here and goes through tr in buildForm;
// the marked context has to stay the class name or the lookup finds nothing. A row's position in
// kSteps is its Step value, which also indexes the buttons, both picture lists and the stack, so a
// new step needs its row, enumerator and page at the same position.
struct StepLook {
    const char *name;
    const char *text;
    const char *normal;
    const char *done;
    QSize size;
};

// Camera, speaker, microphone, network: the head row's buttons and pictures.
const StepLook kSteps[] = {
    {"testVideoTool", QT_TRANSLATE_NOOP("KVMeetingCheck", "check video"), ":/Image2/test_video.png",
     ":/Image2/test_video_check.png", QSize(56, 52)},
    {"testAudioDeviceTool", QT_TRANSLATE_NOOP("KVMeetingCheck", "check audio"), ":/Image2/test_audio_device.png",
     ":/Image2/test_audio_device_check.png", QSize(55, 55)},
    {"testMicroTool", QT_TRANSLATE_NOOP("KVMeetingCheck", "check micro"), ":/Image2/test_micro.png",
     ":/Image2/test_micro_check.png", QSize(44, 50)},
    {"testNetTool", QT_TRANSLATE_NOOP("KVMeetingCheck", "check net"), ":/Image2/test_net.png",
     ":/Image2/test_net_check.png", QSize(52, 51)},
};

} // namespace

// positive picks only the colour: a grey button is still enabled and clickable. Connecting the
// click is left to the caller.
QPushButton *kvCheckAnswerButton(const QString &text, const QString &name, bool positive, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(171, 45);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{font-size:20px;font-weight:bold;border:none;border-radius:5px;"
                                         "color:white;background:%1;}")
                              .arg(positive ? QStringLiteral("rgba(46,103,254,1)") : QStringLiteral("rgba(193,193,193,1)")));
    return button;
}

// Takes over both buttons: they become children of the row and are deleted with it, whatever
// parent they were made with. With the spacing the pair is 382 wide (171 + 40 + 171), and the
// equal stretches on both sides share the rest.
QWidget *kvCheckAnswerRow(QPushButton *yes, QPushButton *no, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("ctrlWidget"));
    row->setFixedHeight(82);
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(40);
    layout->addStretch(1);
    yes->setParent(row);
    no->setParent(row);
    layout->addWidget(yes);
    layout->addWidget(no);
    layout->addStretch(1);
    return row;
}

// The order matters: buildForm creates the buttons and the stack, the pictures are loaded next,
// then pages and connections follow, because restartCheck at the end already uses the buttons,
// pictures and stack and shows the dialog.
KVMeetingCheck::KVMeetingCheck(QWidget *parent, bool startMeeting) : QDialog(parent)
{
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // close() deletes the dialog, hide() does not. The handlers below end the check with hide, so
    // the same object can be started again with restartCheck.
    setAttribute(Qt::WA_DeleteOnClose);
    for (const StepLook &step : kSteps) {
        m_normalPictures.append(QPixmap(QString::fromLatin1(step.normal)));
        m_donePictures.append(QPixmap(QString::fromLatin1(step.done)));
    }
    // Each page gets the dialog as constructor argument, but addWidget below moves it under the
    // stack. For the camera page, itself a QDialog, that change of parent also clears the window
    // type, so it shows inside the stack and not as a window of its own.
    m_pVideoPage = new KVCheckVideoWidget(this);
    m_pAudioPage = new KVCheckAudioWidget(this);
    m_pMicroPage = new KVCheckMicroWidget(this);
    m_pNetPage = new KVCheckNetWidget(this);
    // The order of these calls gives the stack indexes, which setCurrentIndex later takes from
    // Step: camera 0, speaker 1, microphone 2, network 3.
    m_pStack->addWidget(m_pVideoPage);
    m_pStack->addWidget(m_pAudioPage);
    m_pStack->addWidget(m_pMicroPage);
    m_pStack->addWidget(m_pNetPage);
    connect(this, &KVMeetingCheck::checkVideo, m_pVideoPage, &KVCheckVideoWidget::onCheckVideoPlay);
    connect(this, &KVMeetingCheck::unCheckVideo, m_pVideoPage, &KVCheckVideoWidget::videoSourceStopPreview);
    connect(this, &KVMeetingCheck::checkAudio, m_pAudioPage, &KVCheckAudioWidget::checkAudio);
    connect(this, &KVMeetingCheck::unCheckAudio, m_pAudioPage, &KVCheckAudioWidget::unCheckAudio);
    connect(this, &KVMeetingCheck::checkMicro, m_pMicroPage, &KVCheckMicroWidget::checkMicro);
    connect(this, &KVMeetingCheck::unCheckMicro, m_pMicroPage, &KVCheckMicroWidget::unCheckMicro);
    connect(this, &KVMeetingCheck::checkNet, m_pNetPage, &KVCheckNetWidget::checkNet);
    connect(this, &KVMeetingCheck::unCheckNet, m_pNetPage, &KVCheckNetWidget::unCheckNet);
    restartCheck(startMeeting);
    connect(m_pJump, &QPushButton::clicked, this, &KVMeetingCheck::onJumpClick);
    connect(this, &KVMeetingCheck::stopCheck, this, &KVMeetingCheck::slotStopCheck);
}

// A dialog closed or destroyed mid-check leaves no camera, sound or capture running behind it.
KVMeetingCheck::~KVMeetingCheck() { stopPages(); }

void KVMeetingCheck::buildForm()
{
    // The style sheet below selects by this name, which keeps the border off the child widgets;
    // the two have to change together.
    setObjectName(QStringLiteral("KVMeetingCheck"));
    setWindowTitle(tr("Form"));
    setFixedSize(750, 563);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#KVMeetingCheck{border:2px solid rgb(193,193,193);background:white;}"));
    auto *layout = new QVBoxLayout(this);
    // No top margin, so the blue title covers the upper border line. The height left for the pages
    // is 563 - 153 - 2 = 408, the width 750 - 4 = 746.
    layout->setContentsMargins(2, 0, 2, 2);
    layout->setSpacing(0);

    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("titleWidget"));
    title->setFixedHeight(153);
    title->setAttribute(Qt::WA_StyledBackground);
    title->setStyleSheet(QStringLiteral(
        "#titleWidget{background-color: rgb(46, 103, 254);}"
        "QToolButton{font-size:14px;font-weight:bold;color:white;padding-top:8px;border-radius:3px;"
        "margin-left:10px;margin-right:10px;}"
        "QPushButton#jumpButton{font-size:14px;font-weight:bold;color:white;border:1px solid rgb(250,255,255);"
        "border-radius:5px;background:transparent;}"
        "QPushButton#jumpButton:hover{color:#ACB1BB;}"));
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    auto *left = new QWidget(title);
    left->setObjectName(QStringLiteral("leftWidget"));
    auto *leftRow = new QHBoxLayout(left);
    // The left margin equals the fixed width of the right column (74), so the four buttons are
    // centred on the whole title and not just on the space beside the jump button.
    leftRow->setContentsMargins(74, 0, 0, 0);
    leftRow->setSpacing(30);
    leftRow->addStretch(1);
    for (int i = 0; i < StepCount; ++i) {
        auto *tool = new QToolButton(left);
        tool->setObjectName(QString::fromLatin1(kSteps[i].name));
        tool->setText(tr(kSteps[i].text));
        tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tool->setAutoRaise(true);
        tool->setCheckable(false);
        tool->setMinimumHeight(110);
        tool->setIconSize(kSteps[i].size);
        // As the form ships: the done picture for the selected state; the first restart
        // replaces the icons with plain normal pictures.
        QIcon icon(QString::fromLatin1(kSteps[i].normal));
        icon.addFile(QString::fromLatin1(kSteps[i].done), QSize(), QIcon::Selected);
        tool->setIcon(icon);
        m_pSteps[i] = tool;
        leftRow->addWidget(tool);
    }
    leftRow->addStretch(1);
    titleRow->addWidget(left, 1);
    auto *right = new QWidget(title);
    right->setObjectName(QStringLiteral("rightWidget"));
    right->setFixedWidth(74);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 12, 12, 0);
    m_pJump = new QPushButton(tr("jump"), right);
    m_pJump->setObjectName(QStringLiteral("jumpButton"));
    m_pJump->setFixedSize(60, 28);
    m_pJump->setCursor(Qt::PointingHandCursor);
    rightColumn->addWidget(m_pJump);
    rightColumn->addStretch(1);
    titleRow->addWidget(right);
    layout->addWidget(title);

    auto *centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("centerWidget"));
    centre->setAttribute(Qt::WA_StyledBackground);
    centre->setStyleSheet(QStringLiteral("#centerWidget{background:white;}"));
    auto *centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    m_pStack = new QStackedWidget(centre);
    m_pStack->setObjectName(QStringLiteral("stackedWidget"));
    centreLayout->addWidget(m_pStack);
    layout->addWidget(centre, 1);
}

// Usable on a new dialog and on a hidden one alike. The mode is stored anew on each call, so a
// dialog first opened for a plain check can later serve a meeting start.
void KVMeetingCheck::restartCheck(bool startMeeting)
{
    for (bool &active : m_bActive)
        active = false;
    m_bNetResult = false;
    m_bStartMeeting = startMeeting;
    // Puts the normal pictures back and ends a pending start timer, so two quick restarts cannot
    // give two ticks. It also hides the dialog, which is why show() comes last.
    slotStopCheck();
    m_pStack->setCurrentIndex(CameraStep);
    if (m_nStartTimer != -1)
        killTimer(m_nStartTimer);
    m_nStartTimer = startTimer(kvIntervalMs(KVInterval::MeetingCheckStart), Qt::CoarseTimer);
    show();
}

// Qt timers repeat, so the first tick kills this one and the camera page is started once per
// restart. The id goes back to -1 because Qt may give a freed id to another timer.
void KVMeetingCheck::timerEvent(QTimerEvent *event)
{
    if (m_nStartTimer != -1 && event->timerId() == m_nStartTimer) {
        killTimer(m_nStartTimer);
        m_nStartTimer = -1;
        emit checkVideo();
        m_bActive[CameraStep] = true;
    }
    QDialog::timerEvent(event);
}

// Adds nothing to the close itself: the running pages are stopped by the destructor, which follows
// through WA_DeleteOnClose.
void KVMeetingCheck::closeEvent(QCloseEvent *event) { QDialog::closeEvent(event); }

void KVMeetingCheck::hideEvent(QHideEvent *event) { QDialog::hideEvent(event); }

void KVMeetingCheck::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QDialog::showEvent(event);
}

// Replaces the whole icon with one picture; slotStopCheck undoes it with the normal one.
void KVMeetingCheck::markDone(Step step) { m_pSteps[step]->setIcon(QIcon(m_donePictures.value(step))); }

// Saves at once, so the choice outlasts the dialog. Called with true after a full pass and with
// false when the camera, speaker or microphone is answered negatively.
void KVMeetingCheck::storeAutoCheck(bool on)
{
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    video->setAutoMeetingCheck(on);
    video->save();
}

// The first of three handlers of the same shape. The camera is stopped before the speaker page
// starts, and its flag is cleared so that a later stopPages does not stop it a second time.
void KVMeetingCheck::onOKCheckVideoButton()
{
    emit unCheckVideo();
    m_bActive[CameraStep] = false;
    markDone(CameraStep);
    m_pStack->setCurrentIndex(SpeakerStep);
    emit checkAudio();
    m_bActive[SpeakerStep] = true;
}

void KVMeetingCheck::onOKCheckAudioButton()
{
    emit unCheckAudio();
    m_bActive[SpeakerStep] = false;
    markDone(SpeakerStep);
    m_pStack->setCurrentIndex(MicrophoneStep);
    emit checkMicro();
    m_bActive[MicrophoneStep] = true;
}

void KVMeetingCheck::onOKCheckMicroButton()
{
    emit unCheckMicro();
    m_bActive[MicrophoneStep] = false;
    markDone(MicrophoneStep);
    m_pStack->setCurrentIndex(NetworkStep);
    emit checkNet();
    m_bActive[NetworkStep] = true;
}

// Keeps the result for onOKCheckNetButton. m_bActive[NetworkStep] stays set on purpose of that
// handler's test, and the done picture appears for either result.
void KVMeetingCheck::onCheckNetStateResult(bool bState)
{
    emit unCheckNet();
    m_bNetResult = bState;
    markDone(NetworkStep);
}

// The result has to be read before stopCheck, since stopPages clears it. With a false result
// nothing is stored and no meeting starts: the switch keeps its earlier value and the dialog just
// closes down. unCheckNet may reach the page again from stopPages, so its slot must bear repeated
// calls.
void KVMeetingCheck::onOKCheckNetButton()
{
    emit unCheckNet();
    if (m_bActive[NetworkStep] && m_bNetResult) {
        if (m_bStartMeeting)
            emit startMeeting();
        storeAutoCheck(true);
    }
    emit stopCheck();
}

// A negative answer ends the whole check: later steps are not offered, and startMeeting is not
// emitted even in start mode.
void KVMeetingCheck::onCancleCheckVideoButton()
{
    storeAutoCheck(false);
    emit stopCheck();
    hide();
}

void KVMeetingCheck::onCancleCheckAudioButton()
{
    storeAutoCheck(false);
    emit stopCheck();
}

void KVMeetingCheck::onCancleCheckMicroButton()
{
    storeAutoCheck(false);
    emit stopCheck();
}

// Stops the pages first, so a running preview or sound has been told to end before the receivers
// of startMeeting run. m_bStartMeeting is still valid then, as stopping does not touch it. The
// stored switch is left alone, so a skip counts neither as pass nor as failure.
void KVMeetingCheck::onJumpClick()
{
    emit stopCheck();
    if (m_bStartMeeting)
        emit startMeeting();
    hide();
}

// Works without the head row or the stack, so the destructor can call it too: the pages are
// descendants, deleted only after the destructor's body, and still receive these signals. A second
// call finds the flags cleared and emits nothing.
void KVMeetingCheck::stopPages()
{
    if (m_nStartTimer != -1) {
        killTimer(m_nStartTimer);
        m_nStartTimer = -1;
    }
    if (m_bActive[CameraStep])
        emit unCheckVideo();
    if (m_bActive[SpeakerStep])
        emit unCheckAudio();
    if (m_bActive[MicrophoneStep])
        emit unCheckMicro();
    if (m_bActive[NetworkStep])
        emit unCheckNet();
    for (bool &active : m_bActive)
        active = false;
    m_bNetResult = false;
}

// Connected to stopCheck, and called directly by restartCheck, which the constructor runs before
// that connection exists.
void KVMeetingCheck::slotStopCheck()
{
    if (m_nStartTimer != -1) {
        killTimer(m_nStartTimer);
        m_nStartTimer = -1;
    }
    for (int i = 0; i < StepCount; ++i)
        m_pSteps[i]->setIcon(QIcon(m_normalPictures.value(i)));
    stopPages();
    hide();
}
