/*
 * Plays a call sound in passes and moves a slider and an elapsed-time label alongside it, so the
 * user can answer whether the speaker works. checkAudio starts a pass by resetting the counters
 * and labels, then starting the timer and the sound. timerEvent advances the display by counting
 * ticks and calls checkAudio again when the pass is over. Passes follow one another until
 * unCheckAudio kills the timer and deletes the sound. A timer id of -1 means that no pass runs.
 */
#include "Jurisline/UI/checks/KVCheckAudioWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSoundEffect>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// One pass of the check: the call sound (3.04 s) four times, counted as 12 s.
constexpr int kPassMs = 12000;
// What one tick adds to the displayed time. The clock is not read, so the display follows real
// time as long as the CheckSpeakerTick interval equals this value; 12000 / 120 gives the 100 ticks
// of a pass.
constexpr int kTickMs = 120;
constexpr int kSoundLoops = 4;

// Formats milliseconds as minutes and seconds, dropping the part below a second and padding the
// seconds to two digits: 11880 gives "0:11" and 65000 gives "1:05".
QString elapsedText(int ms)
{
    const int minutes = ms / 60000;
    const int seconds = (ms / 1000) % 60;
    return seconds <= 9 ? QStringLiteral("%1:0%2").arg(minutes).arg(seconds)
                        : QStringLiteral("%1:%2").arg(minutes).arg(seconds);
}

} // namespace

KVCheckAudioWidget::KVCheckAudioWidget(KVMeetingCheck *parent) : QWidget(parent)
{
    // The buttons exist once the form is built, so this comes before the connections. The parent
    // receives the clicks and must not be null.
    buildForm();
    connect(ui.okTestAudioButton, &QPushButton::clicked, parent, &KVMeetingCheck::onOKCheckAudioButton);
    connect(ui.noTestAudioButton, &QPushButton::clicked, parent, &KVMeetingCheck::onCancleCheckAudioButton);
    hide();
}

KVCheckAudioWidget::~KVCheckAudioWidget()
{
    if (m_nTimerId != -1)
        killTimer(m_nTimerId);
    if (m_pSoundEffect)
        m_pSoundEffect->stop();
    delete m_pSoundEffect;
}

void KVCheckAudioWidget::buildForm()
{
    setObjectName(QStringLiteral("KVCheckAudioWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(750, 410);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 40, 0, 36);
    page->setSpacing(0);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    content->setFixedHeight(72);
    auto *contentRow = new QHBoxLayout(content);
    contentRow->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget(content);
    bar->setObjectName(QStringLiteral("audioWidget"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedSize(520, 71);
    // The handle is taller than its groove: the -14 px margins let its 32 px reach past the 5 px
    // groove, (32 - 5) / 2 being 13.5. The #audioWidget rule matches the object name set above, so
    // the two must change together.
    bar->setStyleSheet(QStringLiteral(
        "#audioWidget{min-height:71px;max-height:71px;background:rgba(232,232,232,0.21);border-radius:36px;}"
        "QLabel{font-size:18px;color:rgba(193,193,193,1);}"
        "QSlider::groove:horizontal{height:5px;background:rgba(193,193,193,1);border-radius:2px;}"
        "QSlider::sub-page:horizontal{background:rgba(11,120,227,1);border-radius:2px;}"
        "QSlider::add-page:horizontal{background:rgba(193,193,193,1);border-radius:2px;}"
        "QSlider::handle:horizontal{width:32px;height:32px;margin:-14px 0;image:url(:/Image/elipse.png);}"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 0, 27, 0);
    barRow->setSpacing(10);
    ui.labAudioIcon = new QLabel(bar);
    ui.labAudioIcon->setObjectName(QStringLiteral("labAudioIcon"));
    ui.labAudioIcon->setPixmap(QPixmap(QStringLiteral(":/Image/volumen_icon.png")));
    ui.labStartTime = new QLabel(QStringLiteral("0:00"), bar);
    ui.labStartTime->setObjectName(QStringLiteral("labStartTime"));
    ui.horizontalSlider = new QSlider(Qt::Horizontal, bar);
    ui.horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
    // The positions 0 to 99 let a tick number serve as the slider value without scaling.
    ui.horizontalSlider->setRange(0, 99);
    ui.horizontalSlider->setSingleStep(1);
    ui.horizontalSlider->setPageStep(10);
    ui.horizontalSlider->setValue(99);
    ui.horizontalSlider->setTickPosition(QSlider::NoTicks);
    ui.labTotalTime = new QLabel(QStringLiteral("0:10"), bar);
    ui.labTotalTime->setObjectName(QStringLiteral("labTotalTime"));
    barRow->addWidget(ui.labAudioIcon);
    barRow->addWidget(ui.labStartTime);
    barRow->addWidget(ui.horizontalSlider, 1);
    barRow->addWidget(ui.labTotalTime);
    contentRow->addStretch(1);
    contentRow->addWidget(bar);
    contentRow->addStretch(1);
    page->addWidget(content);

    auto *hint = new QWidget(this);
    hint->setObjectName(QStringLiteral("hintWidget"));
    hint->setFixedHeight(125);
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(115, 12, 115, 0);
    ui.labelRep = new QLabel(hint);
    ui.labelRep->setObjectName(QStringLiteral("labelRep"));
    ui.labelRep->setTextFormat(Qt::AutoText);
    ui.labelRep->setWordWrap(true);
    ui.labelRep->setStyleSheet(QStringLiteral("font-size:14px;color:rgba(193,193,193,1);"));
    ui.labelRep->setText(tr("温馨提示：如果您无法听到声音，请按以下方式排查问题\n"
                            "1、若杀毒软件（如：360卫士、百度卫士、金山毒霸）弹出提示信息，请选择“允许”；\n"
                            "2、确认手机、扬声器已连接并开启；\n"
                            "3、请正确选择耳机选项，如果仅用会导致耳机、扬声器不可用；\n"
                            "4、如果耳机、扬声器仍然没有声音，换一个插口重新插入耳机、扬声器；\n"
                            "5、重启浏览器或者重启电脑；"));
    hintRow->addWidget(ui.labelRep);
    page->addWidget(hint);
    page->addStretch(1);

    ui.okTestAudioButton = kvCheckAnswerButton(tr("listen"), QStringLiteral("okTestAudioButton"), true, this);
    ui.noTestAudioButton = kvCheckAnswerButton(tr("no listen"), QStringLiteral("noTestAudioButton"), false, this);
    page->addWidget(kvCheckAnswerRow(ui.okTestAudioButton, ui.noTestAudioButton, this));
}

void KVCheckAudioWidget::checkAudio()
{
    // Created on first use and again after unCheckAudio dropped it; between passes the same object
    // is kept.
    if (!m_pSoundEffect) {
        m_pSoundEffect = new QSoundEffect(this);
        m_pSoundEffect->setSource(QUrl(QStringLiteral("qrc:/Sound/calling.wav")));
    }
    // Four plays of 3.04 s last 12.16 s, so the sound can still be running when the 12 s pass
    // ends. Stopping it lets the next pass begin at the start of the sound.
    if (m_pSoundEffect->isPlaying())
        m_pSoundEffect->stop();
    if (m_nTimerId != -1)
        killTimer(m_nTimerId);
    m_nTicks = 0;
    m_nElapsedMs = 0;
    m_nDurationMs = kPassMs;
    ui.horizontalSlider->setValue(0);
    ui.labStartTime->setText(QStringLiteral("0:00"));
    ui.labTotalTime->setText(QStringLiteral("0:12"));
    m_nTimerId = startTimer(kvIntervalMs(KVInterval::CheckSpeakerTick), Qt::CoarseTimer);
    m_pSoundEffect->setLoopCount(kSoundLoops);
    m_pSoundEffect->play();
}

void KVCheckAudioWidget::unCheckAudio()
{
    if (m_nTimerId != -1) {
        killTimer(m_nTimerId);
        m_nTimerId = -1;
    }
    m_nElapsedMs = 0;
    m_nTicks = 0;
    if (m_pSoundEffect) {
        if (m_pSoundEffect->isPlaying())
            m_pSoundEffect->stop();
        // Clearing the pointer after the delete makes the next checkAudio build a new effect and
        // keeps the destructor from deleting this one again.
        delete m_pSoundEffect;
        m_pSoundEffect = nullptr;
    }
}

void KVCheckAudioWidget::timerEvent(QTimerEvent *event)
{
    if (m_nTimerId != -1 && event->timerId() == m_nTimerId) {
        m_nElapsedMs += kTickMs;
        ++m_nTicks;
        // Ticks 1 to 99 move the display: tick 99 gives 11880 ms and slider position 99. Tick 100
        // reaches 12000 ms, which is no longer below the duration, and ends the pass.
        if (m_nElapsedMs < m_nDurationMs) {
            ui.labStartTime->setText(elapsedText(m_nElapsedMs));
            ui.horizontalSlider->setValue(m_nTicks);
        } else {
            killTimer(m_nTimerId);
            // Cleared before checkAudio runs, which would otherwise kill the same timer a second
            // time.
            m_nTimerId = -1;
            ui.horizontalSlider->setValue(99);
            ui.labStartTime->setText(QStringLiteral("0:12"));
            checkAudio();
        }
    }
    QWidget::timerEvent(event);
}
