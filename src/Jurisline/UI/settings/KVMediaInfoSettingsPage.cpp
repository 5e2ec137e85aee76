/*
 * Collects media figures by play session and paints them, with the CPU and memory loads, into the
 * page. Each refresh first asks the SDK for media information and then redraws the table from
 * m_mediaInfoList as it stands. Answers take the other path: receiveSdkDatagram() edits that list
 * and never touches the table, so a new, changed or stopped session shows at the next redraw. List
 * index and table row are the same number, which is what lets a redraw overwrite cells in place.
 */
#include "Jurisline/UI/settings/KVMediaInfoSettingsPage.h"

#include "ui_KVMediaInfoSettingsPage.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTimer>

KVMediaInfoSettingsPage::KVMediaInfoSettingsPage(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVMediaInfoSettingsPage)
{
    ui->setupUi(this);
    m_pMediaInfoTimer = new QTimer(this);
    // Creates the model that later refreshes write to, so it has to run before the timer is
    // started.
    initMediaInfo();
    connect(m_pMediaInfoTimer, &QTimer::timeout, this, &KVMediaInfoSettingsPage::onRefreshMediaInfo);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVMediaInfoSettingsPage::receiveSdkDatagram);
    m_pMediaInfoTimer->start(kvIntervalMs(KVInterval::MediaInfoRefresh));
}

// The list holds plain pointers it owns, and the model has no parent and is not taken over by the
// view, so both are freed here. The timer is a child of the page and goes with it.
KVMediaInfoSettingsPage::~KVMediaInfoSettingsPage()
{
    qDeleteAll(m_mediaInfoList);
    delete m_pMediaInfoModel;
}

void KVMediaInfoSettingsPage::initMediaInfo()
{
    m_pMediaInfoModel = new QStandardItemModel();
    // One translatable string gives all eleven headings, so a translation must keep the ten commas
    // and the order, which is that of the cells built in refreshMediaInfo().
    m_pMediaInfoModel->setHorizontalHeaderLabels(
        tr("ChannelName,VideoType,Reslution,Bitrate,FPS,LostRate,TotalFlow,LostNum,AudioType,SampleRate,Channel")
            .simplified()
            .split(QLatin1Char(',')));
    ui->tableViewStreamInfo->setModel(m_pMediaInfoModel);
    ui->tableViewStreamInfo->verticalHeader()->hide();
    ui->tableViewStreamInfo->horizontalHeader()->setDefaultSectionSize(65);
    // A column is as wide as its header's words and its figures, never cut.
    ui->tableViewStreamInfo->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->tableViewStreamInfo->verticalHeader()->setDefaultSectionSize(25);
    for (QProgressBar *bar : {ui->hMyCpuProcess, ui->hTotalCpuProcess, ui->hMyMemoryProcess, ui->hTotalMemoryProcess}) {
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    refreshMediaInfo();
}

void KVMediaInfoSettingsPage::onRefreshMediaInfo()
{
    // The timer runs on while the page is hidden, but such a tick neither asks the SDK nor reads
    // the loads. After the page is shown again, the old figures stay until the next tick.
    if (isVisible())
        refreshMediaInfo();
}

void KVMediaInfoSettingsPage::refreshMediaInfo()
{
    CKvPlayerSdk::instance()->GetMediaInfo(-1);
    // A figure not known yet (the first CPU reading) shows as 0.
    const auto show = [](QLabel *label, QProgressBar *bar, int percent) {
        // Label and bar get the same bounded figure: -1 shows as 0%, 104 as 100%.
        percent = qBound(0, percent, 100);
        label->setText(QStringLiteral("%1%").arg(percent));
        bar->setValue(percent);
    };
    ui->labelCPUType->setText(cpuName());
    ui->labelMemory->setText(tr("Memory %1GB").arg(totalMemoryGB()));
    show(ui->labelTotalMemoryValue, ui->hTotalMemoryProcess, memoryLoad());
    show(ui->labelMyMemoryValue, ui->hMyMemoryProcess, processMemoryUsage());
    show(ui->labelTotalCPUValue, ui->hTotalCpuProcess, systemCpuUsage());
    show(ui->labelMyCPUValue, ui->hMyCpuProcess, processCpuUsage());

    // Only surplus rows are removed here: with 5 rows and 3 sessions left, rows 3 and 4 go. The
    // opposite case needs no step, because setItem() below adds the rows it lacks.
    if (m_pMediaInfoModel->rowCount() > m_mediaInfoList.size())
        m_pMediaInfoModel->removeRows(m_mediaInfoList.size(), m_pMediaInfoModel->rowCount() - m_mediaInfoList.size());
    // The page's 12 px font, for the cells as for the labels.
    QFont cellFont = ui->tableViewStreamInfo->font();
    cellFont.setPixelSize(12);
    for (int row = 0; row < m_mediaInfoList.size(); ++row) {
        const KVPlayerMediaInfoRsp *info = m_mediaInfoList.at(row);
        const QStringList cells = {info->m_strStreamTip,
                                   info->m_strVideoType,
                                   QStringLiteral("%1*%2").arg(info->m_nVideoWidth).arg(info->m_nVideoHeight),
                                   QStringLiteral("%1 kbps").arg(info->m_nBitRate),
                                   QString::number(info->m_nFrameRate),
                                   QString::number(info->m_fLostPacketRate, 'f', 2) + QLatin1Char('%'),
                                   QString::number(info->m_fTotalFlow, 'f', 2) + QStringLiteral("MB"),
                                   QString::number(info->m_nLostPacketNum),
                                   info->m_strAudioType,
                                   QString::number(info->m_nASample),
                                   QString::number(info->m_nChannels)};
        for (int column = 0; column < cells.size(); ++column)
        {
            // The model takes ownership of the item and deletes the one it replaces, so new items
            // at each refresh do not pile up.
            auto *item = new QStandardItem(cells.at(column));
            item->setFont(cellFont);
            m_pMediaInfoModel->setItem(row, column, item);
        }
    }
    ui->tableViewStreamInfo->setModel(m_pMediaInfoModel);
}

// Handles two message types and ignores the rest. The session argument is unused: entries are
// matched by the m_nServiceSessionID read from the datagram itself.
void KVMediaInfoSettingsPage::receiveSdkDatagram(int nMsgType, int, QByteArray datagram)
{
    if (nMsgType == KVSdkMsg::kMediaInfoAnswer) {
        const KVPlayerMediaInfoRsp info(datagram);
        if (info.m_nServiceSessionID == 0)
            return;
        bool known = false;
        for (KVPlayerMediaInfoRsp *entry : qAsConst(m_mediaInfoList)) {
            // A known session is overwritten in place and so keeps its row. An unknown one gets a
            // copy at the end, owned by the list, which keeps session numbers unique.
            if (entry->m_nServiceSessionID == info.m_nServiceSessionID) {
                *entry = info;
                known = true;
            }
        }
        if (!known)
            m_mediaInfoList.append(new KVPlayerMediaInfoRsp(info));
    } else if (nMsgType == KVSdkMsg::kPlayStopAnswer) {
        KVStopPlayerPlayRsp stop;
        stop.parse(datagram);
        for (int i = 0; i < m_mediaInfoList.size(); ++i) {
            if (m_mediaInfoList.at(i)->m_nServiceSessionID == stop.m_nServiceSessionID) {
                // takeAt() moves later sessions up one row. The loop ends here because the index
                // is no longer valid for going on and one number has one entry. The table keeps
                // its surplus row until the next refresh trims it.
                delete m_mediaInfoList.takeAt(i);
                break;
            }
        }
    }
}
