/*
 * Builds the settings pages and passes the dialog's events on to them. Tab changes, showing,
 * hiding and closing each reach the video page as a call, so its preview follows what is on
 * screen. Rounding the corners and arming the preview wait for a zero-delay timer, which fires
 * once the constructor has returned to the event loop. The close button, the pages and the meeting
 * centre all end in onCloseDlg(), which picks between hiding and closing; other closes go straight
 * to closeEvent(), so that stops the devices itself.
 */
#include "Jurisline/UI/settings/KVSysConfigDlg.h"

#include "ui_KVSysConfigDlg.h"

#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/UI/settings/KVAudioSettingsPage.h"
#include "Jurisline/UI/settings/KVAuxiliarySettingsPage.h"
#include "Jurisline/UI/settings/KVMediaInfoSettingsPage.h"
#include "Jurisline/UI/settings/KVPasswordSettingsPage.h"
#include "Jurisline/UI/settings/KVPlaySettingsPage.h"
#include "Jurisline/UI/settings/KVVersionSettingsPage.h"
#include "Jurisline/UI/settings/KVVideoSettingsPage.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTimer>

namespace {

const QColor kBlue(67, 134, 250);
const QColor kEdgeGrey(232, 237, 243);
const QColor kText(51, 51, 51);

} // namespace

// ---- CustomTabStyle ----

QSize CustomTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        s.transpose();
        s = QSize(95, 30);
        // Wider where a page's name needs it, so no name is cut (every tab of the bar takes the
        // widest one's width).
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            // Must be the font drawControl() draws with, or names are measured in one size and
            // painted in another.
            QFont font;
            font.setPointSize(10);
            // The 16 px are 8 on each side of the centred name: a name of 90 px makes the tab 106
            // wide, one of 70 px needs 86 and stays at 95.
            s.setWidth(qMax(s.width(), QFontMetrics(font).horizontalAdvance(tab->text) + 16));
        }
    }
    return s;
}

void CustomTabStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    // The base style splits this element into shape and label and calls back here for both. The
    // shape is then dropped and the label is painted below, which is how the tab loses its frame.
    if (element == CE_TabBarTab) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (element != CE_TabBarTabLabel)
        return;
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    if (!tab)
        return;
    const bool selected = tab->state & State_Selected;
    const QRect r = tab->rect;
    painter->save();
    painter->setPen(selected ? QPen(kBlue, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin) : QPen(kEdgeGrey, 1));
    painter->drawLine(r.topRight(), r.bottomRight());
    QFont font;
    font.setPointSize(10);
    painter->setFont(font);
    painter->setPen(selected ? kBlue : kText);
    // Drawn straight into the tab's rectangle, the name stays horizontal; the stock label of a
    // west tab is rotated.
    painter->drawText(r, Qt::AlignCenter, tab->text);
    painter->restore();
}

// ---- construction ----

KVSysConfigDlg::KVSysConfigDlg(QWidget *parent) : QDialog(parent), ui(new Ui::KVSysConfigDlg)
{
    ui->setupUi(this);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // close() therefore destroys the dialog while hide() keeps it, the difference onCloseDlg()
    // relies on.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *tabStyle = new CustomTabStyle;
    // setStyle() does not take ownership, so the dialog is made the owner and the style lives as
    // long as it does.
    tabStyle->setParent(this);
    ui->tabWidget->tabBar()->setStyle(tabStyle);

    m_pShowDelayTimer = new QTimer(this);
    m_pShowDelayTimer->setSingleShot(true);
    m_pVideoPage = new KVVideoSettingsPage(this);
    // Started before its timeout is connected further down. That is in time because the timeout
    // comes from the event loop, provided no page constructor runs a loop of its own.
    m_pShowDelayTimer->start(0);
    m_pAudioPage = new KVAudioSettingsPage(this);
    auto *versionPage = new KVVersionSettingsPage(this);
    auto *playPage = new KVPlaySettingsPage(this);
    auto *mediaInfoPage = new KVMediaInfoSettingsPage(this);
    auto *auxiliaryPage = new KVAuxiliarySettingsPage(this);
    // The password page is built but never reachable.
    auto *passwordPage = new KVPasswordSettingsPage(this);
    // A child outside the tab widget would otherwise appear with the dialog, on top of the form.
    passwordPage->hide();

    // The order of these calls must match the Page enum, since setCurrentTab() and the preview
    // switch work by index.
    ui->tabWidget->addTab(m_pVideoPage, tr("Video Config"));
    ui->tabWidget->addTab(m_pAudioPage, tr("Audio Config"));
    ui->tabWidget->addTab(playPage, tr("Play Config"));
    ui->tabWidget->addTab(auxiliaryPage, tr("AuxiliaryFunc"));
    ui->tabWidget->addTab(versionPage, tr("Version"));
    ui->tabWidget->addTab(mediaInfoPage, tr("MediaInfo"));
    ui->tabWidget->setCurrentIndex(VideoPage);

    connect(m_pShowDelayTimer, &QTimer::timeout, this, &KVSysConfigDlg::ShowDelayTriggel);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QWidget::close);
    connect(ui->btnClose, &QPushButton::clicked, this, &KVSysConfigDlg::onCloseDlg);
    connect(m_pVideoPage, &KVVideoSettingsPage::closeRequested, this, &KVSysConfigDlg::onCloseDlg);
    connect(m_pAudioPage, &KVAudioSettingsPage::closeRequested, this, &KVSysConfigDlg::onCloseDlg);
    connect(playPage, &KVPlaySettingsPage::closeRequested, this, &KVSysConfigDlg::onCloseDlg);
    connect(passwordPage, &KVPasswordSettingsPage::closeRequested, this, &KVSysConfigDlg::onCloseDlg);
    // Saving the video settings stops the audio tests first.
    connect(m_pVideoPage, &KVVideoSettingsPage::aboutToSave, m_pAudioPage, &KVAudioSettingsPage::stopTests);
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::closeOtherDlg, this, &KVSysConfigDlg::onCloseDlg);
}

KVSysConfigDlg::~KVSysConfigDlg() = default;

void KVSysConfigDlg::setCurrentTab(int index) { ui->tabWidget->setCurrentIndex(index); }
int KVSysConfigDlg::currentTab() const { return ui->tabWidget->currentIndex(); }

void KVSysConfigDlg::onDeviceListInfoResponse(const QString &strMsg) { m_pVideoPage->onDeviceListInfoResponse(strMsg); }

void KVSysConfigDlg::on_tabWidget_currentChanged(int index)
{
    // Pages are added after the form connects this.
    if (!m_pVideoPage)
        return;
    m_pVideoPage->setPreviewShown(index == VideoPage);
    if (index == VideoPage)
        return;
    // Moved and back at once: the frameless window repaints without the preview area.
    const QRect g = geometry();
    setGeometry(g.translated(1, 0));
    setGeometry(g);
}

// ---- showing and closing ----

void KVSysConfigDlg::ShowDelayTriggel()
{
    // Only pixels set in the mask stay visible: it starts all clear and gets a rounded rectangle
    // of radius 5. It is built once from the present size, so a dialog resized later would need a
    // new one.
    QBitmap mask(size());
    mask.clear();
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(mask.rect(), 5, 5);
    // Painting has to be finished before the bitmap is used as the mask.
    painter.end();
    setMask(mask);
    // A dialog created ahead of its first show passes false here.
    m_pVideoPage->armPreview(isVisible());
}

void KVSysConfigDlg::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QDialog::showEvent(event);
    m_pVideoPage->dialogShown();
}

void KVSysConfigDlg::hideEvent(QHideEvent *event)
{
    // Hiding does not pass through closeEvent(), so the preview is stopped here as well. Closing a
    // visible dialog runs both, so stopPreview() has to bear a second call.
    m_pVideoPage->stopPreview();
    QDialog::hideEvent(event);
}

void KVSysConfigDlg::onCloseDlg()
{
    // Needed for the hiding branch, which never reaches the audio stop in closeEvent().
    m_pAudioPage->stopTests();
    // The meeting window keeps its instance.
    if (parentWidget())
        hide();
    else
        close();
}

void KVSysConfigDlg::closeEvent(QCloseEvent *event)
{
    m_pVideoPage->stopPreview();
    m_pAudioPage->stopAudioTests();
    // Sent while the dialog still exists: deletion on close is deferred to the event loop, so
    // receivers may still use it.
    emit configWindowClose();
    QDialog::closeEvent(event);
}
