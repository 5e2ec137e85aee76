/*
 * Builds two popups that keep their state in their child widgets and report to the outside through
 * signals. A click on a speed row becomes a speed by indexing kScales with the row number, which
 * works because the rows are made from that table in its order. A slider move goes through
 * onSliderValueChanged, which stores the value, shows it and reports it; the release reports the
 * stored value again. Both reset methods return to the starting choice and hide the popup, but
 * only the volume bar's also emits its signal.
 */
#include "Jurisline/UI/playback/PlaybackVolumeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QVBoxLayout>

namespace {

const double kScales[] = {1.0, 2.0, 4.0};
// 24 bytes / 8 bytes = 3 where a double takes 8; it follows the table when a speed is added.
constexpr int kScaleCount = int(sizeof(kScales) / sizeof(kScales[0]));

// %1 takes the object name of the inner widget, so the white background and rounded corners apply
// to that widget and not to the labels and lists inside it.
const char kInnerStyle[] = "#%1{background:white;font-family:\"微软雅黑\";font-size:12px;color:#666666;"
                           "border-radius:3px;}";

} // namespace

PlayScaleBar::PlayScaleBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlayScaleBar"));
    setWindowTitle(tr("Form"));
    // As a Qt::Popup it is a separate window that Qt closes when the user clicks outside it.
    setWindowFlags(windowFlags() | Qt::Popup);
    resize(68, 134);
    setFixedWidth(68);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("widget"));
    inner->setAttribute(Qt::WA_StyledBackground);
    inner->setStyleSheet(QString::fromUtf8(kInnerStyle).arg(inner->objectName()));
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(2, 5, 2, 5);
    auto *title = new QLabel(QStringLiteral("PlayScale"), inner);
    title->setObjectName(QStringLiteral("labelTitle"));
    title->setFont(QFont(QStringLiteral("微软雅黑")));
    layout->addWidget(title);
    auto *line = new QLabel(inner);
    line->setObjectName(QStringLiteral("label_2"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:rgba(232,237,243,1);"));
    layout->addWidget(line);
    m_pList = new QListWidget(inner);
    m_pList->setObjectName(QStringLiteral("listScale"));
    m_pList->setFixedWidth(58);
    m_pList->setStyleSheet(QStringLiteral(
        "QListWidget{border:none;background:transparent;}"
        "QListWidget::item:hover,QListWidget::item:selected{background:transparent;color:#2BC1FF;}"));
    m_pList->setFlow(QListView::TopToBottom);
    m_pList->setResizeMode(QListView::Fixed);
    m_pList->setSpacing(0);
    m_pList->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_pList);
    outer->addWidget(inner);

    for (double scale : kScales) {
        // A double is written in its shortest form here, so 1.0 gives "1x" and not "1.0x".
        auto *row = new QListWidgetItem(QStringLiteral("%1x").arg(scale), m_pList);
        row->setSizeHint(QSize(35, 25));
        row->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    m_pList->setCurrentRow(0);
    connect(m_pList, &QListWidget::itemClicked, this, &PlayScaleBar::itemClicked);
    hide();
}

// Setting the current row is not a click, so no scaleChanged goes out; a caller that also needs
// the playing speed back at 1x has to set it itself.
void PlayScaleBar::reset()
{
    m_pList->setCurrentRow(0);
    hide();
}

// Row 1 gives kScales[1] = 2.0. A click on the row that is already current reports its speed
// again, and the popup is not hidden here.
void PlayScaleBar::itemClicked(QListWidgetItem *item)
{
    const int row = m_pList->row(item);
    if (row >= 0 && row < kScaleCount)
        emit scaleChanged(kScales[row]);
}

PlaybackVolumeBar::PlaybackVolumeBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlaybackVolumeBar"));
    setWindowTitle(tr("Form"));
    setWindowFlags(windowFlags() | Qt::Popup);
    setFixedSize(30, 120);
    setLayoutDirection(Qt::RightToLeft);
    // On a vertical slider the sub-page lies above the handle and the add-page below it, so the
    // blue part grows with the volume.
    setStyleSheet(QStringLiteral(
        "QSlider::groove:vertical{background:#2BC1FF;width:6px;border-radius:3px;}"
        "QSlider::add-page:vertical{background:#2BC1FF;width:6px;border-radius:3px;}"
        "QSlider::sub-page:vertical{background:#DDE5EE;width:6px;border-radius:3px;}"
        "QSlider::handle:vertical{width:13px;height:13px;margin:0 -4px;border-radius:6px;"
        "background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,"
        "stop:0.6 #2BC1FF,stop:0.7 #FFFFFF,stop:1 #DDDDDD);}"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    auto *main = new QWidget(this);
    main->setObjectName(QStringLiteral("mainWidget"));
    main->setAttribute(Qt::WA_StyledBackground);
    main->setStyleSheet(QString::fromUtf8(kInnerStyle).arg(main->objectName()));
    auto *layout = new QVBoxLayout(main);
    layout->setSpacing(2);
    layout->setContentsMargins(2, 0, 2, 0);
    m_pLabel = new QLabel(QStringLiteral("100"), main);
    m_pLabel->setObjectName(QStringLiteral("label"));
    m_pLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pLabel);
    auto *row = new QHBoxLayout;
    row->addStretch();
    m_pSlider = new QSlider(Qt::Vertical, main);
    m_pSlider->setObjectName(QStringLiteral("vSliderVolume"));
    // QSlider starts with a minimum of 0 and a maximum of 99, so only the upper end needs setting
    // to get 0..100.
    m_pSlider->setMaximum(100);
    // Set on the slider itself, because it would otherwise inherit the right-to-left direction of
    // the bar.
    m_pSlider->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(m_pSlider);
    row->addStretch();
    layout->addLayout(row);
    layout->addSpacing(3);
    outer->addWidget(main);

    // Comes before the connects and so runs no slot; m_nVolume and the label already start at the
    // matching 100.
    m_pSlider->setValue(100);
    connect(m_pSlider, &QSlider::valueChanged, this, &PlaybackVolumeBar::onSliderValueChanged);
    connect(m_pSlider, &QSlider::sliderReleased, this, &PlaybackVolumeBar::onSliderValueSet);
    hide();
}

QString PlaybackVolumeBar::valueText() const { return m_pLabel->text(); }

// Runs for every change of the value, whether from dragging, the keyboard, the wheel or setValue
// in reset.
void PlaybackVolumeBar::onSliderValueChanged(int val)
{
    m_nVolume = val;
    m_pLabel->setText(QString::number(val));
    emit volumeChanged(val);
}

// sliderReleased carries no value, so the one stored by onSliderValueChanged is used. After a drag
// to 60 the receiver gets 60 from the last step and 60 again from here.
void PlaybackVolumeBar::onSliderValueSet()
{
    m_pLabel->setText(QString::number(m_nVolume));
    emit volumeChanged(m_nVolume);
}

// From 40, setValue(100) already reports 100 through onSliderValueChanged and the last line
// reports it a second time. From 100, setValue changes nothing and emits nothing, so the last line
// is what guarantees the signal.
void PlaybackVolumeBar::reset()
{
    m_nVolume = 100;
    m_pSlider->setValue(100);
    hide();
    emit volumeChanged(100);
}
