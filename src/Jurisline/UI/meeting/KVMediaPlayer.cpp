/*
 * Plays an announcement through one shared QMediaPlayer and keeps the window's controls in step
 * with it. playMedia and onPlay give orders to the player; the icons, times, slider and reports
 * follow from the player's signals, which every window receives. A stop, whether requested or
 * reached at the end of the media, runs through stateChang to onMediaClose, which forgets the URL
 * and hides the window. Loading is asynchronous, so m_nCommand holds a requested play until
 * mediaStatusChanged can start it.
 */
#include "Jurisline/UI/meeting/KVMediaPlayer.h"

#include "Jurisline/Model/KVMeetingCenter.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Slider steps for the whole duration, so one step is a thousandth of it.
constexpr int kSliderRange = 1000;
constexpr int kFullVolume = 100;

// The same numbers come in as playMedia's commands and go out as report's states.
enum Command { Play = 1, Pause = 2, Stop = 3 };

// Qt picks the Active image for an auto-raise tool button under the mouse, so the hover picture
// depends on setAutoRaise(true) at the buttons below.
QIcon twoStateIcon(const char *normal, const char *hover)
{
    QIcon icon(QString::fromLatin1(normal));
    icon.addFile(QString::fromLatin1(hover), QSize(), QIcon::Active);
    return icon;
}

} // namespace

KVMediaSlider::KVMediaSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

// The slider only shows the progress: the announcement is not sought by hand.
void KVMediaSlider::mousePressEvent(QMouseEvent *) {}
void KVMediaSlider::mouseMoveEvent(QMouseEvent *) {}
void KVMediaSlider::mouseReleaseEvent(QMouseEvent *) {}

QMediaPlayer *KVMediaPlayer::sharedPlayer()
{
    // Made without parent on first use and kept to the end of the process.
    static QMediaPlayer *player = new QMediaPlayer();
    return player;
}

// Fractions of a second are cut off. 3725000 ms gives 3725 s, that is 62 minutes and 5 seconds,
// then 1 hour and 2 minutes: "01:02:05". 59999 ms gives "00:59".
QString KVMediaPlayer::timeText(qint64 ms)
{
    const qint64 totalSeconds = ms / 1000;
    qint64 minutes = totalSeconds / 60;
    const qint64 seconds = totalSeconds % 60;
    const QChar zero(QLatin1Char('0'));
    if (minutes >= 60) {
        const qint64 hours = minutes / 60;
        minutes %= 60;
        return QStringLiteral("%1:%2:%3").arg(hours, 2, 10, zero).arg(minutes, 2, 10, zero).arg(seconds, 2, 10, zero);
    }
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, zero).arg(seconds, 2, 10, zero);
}

KVMediaPlayer::KVMediaPlayer(QWidget *parent) : QWidget(parent)
{
    // Must come first, because the lines and connected slots below use the widgets it makes.
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // No delete-on-close: the meeting window keeps this window for its whole life.
    setProperty("canMove", true);
    QMediaPlayer *player = sharedPlayer();
    connect(player, &QMediaPlayer::durationChanged, this, &KVMediaPlayer::updateDuration);
    connect(player, &QMediaPlayer::positionChanged, this, &KVMediaPlayer::updatePosition);
    connect(player, &QMediaPlayer::stateChanged, this, &KVMediaPlayer::stateChang);
    connect(player, &QMediaPlayer::mediaStatusChanged, this, &KVMediaPlayer::mediaStatusChanged);
    m_pSlider->setRange(0, kSliderRange);
    m_pSlider->setValue(0);
    m_pSlider->setTracking(false);
    hide();
}

KVMediaPlayer::~KVMediaPlayer()
{
    QMediaPlayer *player = sharedPlayer();
    // Disconnected before the stop, or stateChang would report and close on an object that is
    // being destroyed. The player itself outlives the window, so its playback has to be stopped
    // here.
    disconnect(player, nullptr, this, nullptr);
    if (player->state() != QMediaPlayer::StoppedState)
        player->stop();
}

void KVMediaPlayer::buildForm()
{
    setObjectName(QStringLiteral("KVMediaPlayer"));
    setWindowTitle(QStringLiteral("Form"));
    resize(611, 475);
    // A QWidget subclass without its own paintEvent draws a style sheet's background and border
    // only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The # selectors match the object names set below, so a renamed widget loses its style unless
    // the selector changes too.
    setStyleSheet(QStringLiteral(
        "#KVMediaPlayer{background:white;border:1px solid rgb(193,193,193);}"
        "QToolButton{border:none;font-family:\"Microsoft YaHei UI\";font-size:14px;color:rgb(51,51,51);}"
        "QToolButton:hover{color:rgb(67,134,250);}"
        "#widgetTitle{background:rgb(46,103,254);}"
        "#labelTitle{color:white;font-size:16px;}"
        "#widgetContent{background:white;}"
        "#labRep{font-size:14px;color:rgba(193,193,193,1);}"
        "#widgetControl QLabel{font-size:16px;color:rgba(193,193,193,1);}"
        "QSlider::groove:horizontal{height:4px;background:#C0C4C6;border:1px solid #4A708B;border-radius:2px;}"
        "QSlider::sub-page:horizontal{background:#4688FF;border-radius:2px;}"
        "QSlider::handle:horizontal{width:14px;height:14px;margin:-6px 0;border-radius:7px;background:#45ADED;}"
        "QSlider::handle:horizontal:hover{background:#2A8BDA;}"));
    auto *layout = new QVBoxLayout(this);
    // One pixel on each side keeps the child widgets off the window's border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("widgetTitle"));
    title->setAttribute(Qt::WA_StyledBackground);
    title->setFixedHeight(39);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(16, 0, 12, 0);
    auto *titleLabel = new QLabel(tr("audio play"), title);
    titleLabel->setObjectName(QStringLiteral("labelTitle"));
    auto *close = new QToolButton(title);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setFixedSize(16, 16);
    close->setAutoRaise(true);
    close->setToolTip(tr("close"));
    close->setIcon(twoStateIcon(":/Image2/close_2.png", ":/Image2/close_2_hover.png"));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    titleRow->addWidget(close);
    layout->addWidget(title);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("widgetContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(33, 25, 33, 0);
    m_pContent = new QLabel(content);
    m_pContent->setObjectName(QStringLiteral("labRep"));
    m_pContent->setWordWrap(true);
    m_pContent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentLayout->addWidget(m_pContent, 1);
    layout->addWidget(content, 1);

    auto *control = new QWidget(this);
    control->setObjectName(QStringLiteral("widgetControl"));
    control->setMaximumHeight(77);
    auto *controlRow = new QHBoxLayout(control);
    controlRow->setContentsMargins(24, 8, 33, 16);
    controlRow->setSpacing(12);
    m_pPlay = new QToolButton(control);
    m_pPlay->setObjectName(QStringLiteral("btnPlay"));
    m_pPlay->setFixedSize(40, 40);
    m_pPlay->setIconSize(QSize(40, 40));
    m_pPlay->setAutoRaise(true);
    m_pCurTime = new QLabel(QStringLiteral("00:00"), control);
    m_pCurTime->setObjectName(QStringLiteral("labCurTime"));
    m_pSlider = new KVMediaSlider(control);
    m_pSlider->setObjectName(QStringLiteral("mediaSlider"));
    // This text stands only until the first updateDuration replaces it.
    m_pEndTime = new QLabel(QStringLiteral("10:11"), control);
    m_pEndTime->setObjectName(QStringLiteral("labEndTime"));
    controlRow->addWidget(m_pPlay);
    controlRow->addWidget(m_pCurTime);
    controlRow->addWidget(m_pSlider, 1);
    controlRow->addWidget(m_pEndTime);
    layout->addWidget(control);
    showPlayIcons(false);

    connect(close, &QToolButton::clicked, this, &KVMediaPlayer::onMediaClose);
    connect(m_pPlay, &QToolButton::clicked, this, &KVMediaPlayer::onPlay);
}

void KVMediaPlayer::showPlayIcons(bool playing)
{
    m_pPlay->setIcon(playing ? twoStateIcon(":/Image2/media_pause.png", ":/Image2/media_pause_hover.png")
                             : twoStateIcon(":/Image2/media_play.png", ":/Image2/media_play_hover.png"));
}

void KVMediaPlayer::report(int state)
{
    if (m_bControl)
        emit sigMediaPlayState(KVMeetingCenter::instance()->serviceCode(), state);
}

void KVMediaPlayer::playMedia(bool control, QString url, QString content, int state)
{
    if (url.isEmpty())
        return;
    m_strContent = content;
    m_bControl = control;
    // Must be stored before setMedia, as mediaStatusChanged reads it to decide whether the loaded
    // media starts.
    m_nCommand = state;
    m_pContent->setText(content);
    QMediaPlayer *player = sharedPlayer();
    // A URL that is already loaded is not set again, so a paused announcement goes on from where
    // it was.
    if (url == m_strUrl) {
        if (state == Play && player->state() != QMediaPlayer::PlayingState)
            player->play();
        else if (state == Pause && player->state() != QMediaPlayer::PausedState)
            player->pause();
        else if (state == Stop)
            player->stop();
    } else {
        m_strUrl = url;
        // The old length must not scale the new media's position; with 0 the slider stays at its
        // start until updateDuration brings the new length.
        m_nDuration = 0;
        // setMedia stops what is playing. Without the flag, stateChang would treat that as the
        // end: it would report a stop, and onMediaClose would clear the URL and command just
        // stored, so the new media would load but not start.
        m_bReplacing = true;
        player->setMedia(QUrl::fromUserInput(url));
        m_bReplacing = false;
        player->setVolume(kFullVolume);
        // A play starts once the media has loaded (mediaStatusChanged).
        if (state == Pause && player->state() != QMediaPlayer::PausedState)
            player->pause();
        else if (state == Stop)
            player->stop();
    }
    // A stop signalled during the calls above runs onMediaClose, which empties m_strUrl; the
    // window then stays hidden.
    if (state != Stop && !m_strUrl.isEmpty())
        show();
}

void KVMediaPlayer::mediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    // After a pause request, or after onMediaClose has set the command to 0, loaded media does not
    // start by itself.
    if (status == QMediaPlayer::LoadedMedia && m_nCommand == Play)
        sharedPlayer()->play();
}

void KVMediaPlayer::stateChang(QMediaPlayer::State state)
{
    switch (state) {
    case QMediaPlayer::StoppedState:
        showPlayIcons(false);
        if (m_bReplacing)
            return;
        m_nDuration = 0;
        // Reported before onMediaClose, which clears m_bControl and with it the permission to
        // report.
        report(Stop);
        onMediaClose();
        break;
    case QMediaPlayer::PlayingState:
        showPlayIcons(true);
        report(Play);
        break;
    case QMediaPlayer::PausedState:
        showPlayIcons(false);
        report(Pause);
        break;
    }
}

// May be entered twice: stop() can raise stateChanged, and stateChang calls this method again. The
// state check ends that loop, because the inner call finds the player stopped, and the remaining
// steps do no harm when repeated.
void KVMediaPlayer::onMediaClose()
{
    m_strUrl.clear();
    m_nCommand = 0;
    m_nDuration = 0;
    m_strContent.clear();
    m_pContent->clear();
    QMediaPlayer *player = sharedPlayer();
    if (player->state() != QMediaPlayer::StoppedState)
        player->stop();
    // Cleared only after stop(), so that a stateChanged raised inside that call still reports the
    // stop.
    m_bControl = false;
    hide();
}

// Toggles on the player's actual state and leaves m_nCommand as the last request set it.
void KVMediaPlayer::onPlay()
{
    if (!m_bControl)
        return;
    QMediaPlayer *player = sharedPlayer();
    if (player->state() == QMediaPlayer::PlayingState) {
        player->pause();
    } else {
        player->play();
        player->setVolume(kFullVolume);
    }
}

// The reverse of updatePosition: with a duration of 120000 ms, slider value 250 becomes position
// 30000.
void KVMediaPlayer::onSliderMoved(int nValue)
{
    if (m_bControl)
        sharedPlayer()->setPosition(m_nDuration * nValue / kSliderRange);
}

void KVMediaPlayer::onSliderPressed() { onSliderMoved(m_pSlider->value()); }

void KVMediaPlayer::updateDuration(qint64 duration)
{
    m_nDuration = duration;
    m_pEndTime->setText(timeText(duration));
}

void KVMediaPlayer::updatePosition(qint64 position)
{
    m_pCurTime->setText(timeText(position));
    // 30000 ms of 120000 gives 250. Multiplying first keeps the fraction that an integer division
    // would lose, and the check avoids dividing by a duration that is not known yet.
    m_pSlider->setValue(m_nDuration > 0 ? int(position * kSliderRange / m_nDuration) : 0);
}

// A close from the window system stops the announcement and hides the window; it stays for the
// next request.
void KVMediaPlayer::closeEvent(QCloseEvent *event)
{
    onMediaClose();
    event->accept();
}
