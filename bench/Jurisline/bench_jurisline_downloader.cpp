// 1,000 listed download tasks with one active receiving 10,000 byte notices (45052) through the
// dispatch centre, each followed by the repaint it asks for (ours), beside a QStandardItemModel
// whose row is found by a hash, given the same counts already parsed and painted by a
// QStyledItemDelegate drawing the same progress bar (peer). GUI-thread time per 10,000 notices.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "bench/Jurisline/bench_jurisline_app.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QHash>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kTasks = 1000;
constexpr int kNotices = 10000;

QApplication *app() { return kvbench::App("bench_jurisline_downloader", kvbench::Display::Offscreen, false); }

// The same bar as the download rows, from the row's received and total counts.
class BarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, QModelIndex());
        const qint64 total = index.data(Qt::UserRole + 1).toLongLong();
        const qint64 got = index.data(Qt::UserRole).toLongLong();
        QStyleOptionProgressBar bar;
        bar.initFrom(option.widget);
        const QRect r = option.rect;
        bar.rect = QRect(r.left() + 10, r.top() + 40, r.right() - 20, 12);
        bar.maximum = 100;
        bar.progress = total > 0 ? int(qMin<qint64>(99, got * 100 / total)) : 0;
        bar.text = QStringLiteral("%1%").arg(bar.progress);
        bar.textVisible = true;
        QProgressBar styled;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, &styled);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(400, 60); }
};

void BM_DownloadWindow(benchmark::State &state)
{
    app();
    kvfake::Reset();
    KVDownloader window;
    window.resize(411, 311);
    window.show();
    for (int i = 0; i < kTasks; ++i) {
        CDownloadInfo task;
        task.strFilePath = QStringLiteral("/tmp/bench-downloads/%1.mp4").arg(i);
        task.strDomainCode = QStringLiteral("D7");
        task.nRecordID = i + 1;
        window.addDownload(task);
    }
    const int session = window.tasks().first().nSessionID;
    KVDispatchCenter *centre = KVDispatchCenter::instance();
    emit centre->receiveDatagram(45005, -1, QStringLiteral("{\"m_nServiceSessionID\":%1,\"m_nCode\":0}").arg(session).toUtf8());
    emit centre->receiveDatagram(4634, window.tasks().first().nSeqNo,
                                 "{\"nResultCode\":0,\"lstRecordSize\":[{\"strDomainCode\":\"D7\",\"unRecordID\":1,"
                                 "\"unDataSize\":4000000000}]}");
    const QByteArray notice = QStringLiteral("{\"m_nSessionID\":%1,\"m_receivedByte\":1000}").arg(session).toUtf8();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int i = 0; i < kNotices; ++i) {
            emit centre->receiveDatagram(45052, -1, notice);
            QCoreApplication::processEvents();
        }
    }
    benchmark::DoNotOptimize(window.tasks().first().nReceivedSize);
}

void BM_StandardModelPeer(benchmark::State &state)
{
    app();
    QStandardItemModel model;
    QHash<int, int> rowOfSession;
    for (int i = 0; i < kTasks; ++i) {
        auto *item = new QStandardItem(QStringLiteral("/tmp/bench-downloads/%1.mp4").arg(i));
        item->setData(qint64(0), Qt::UserRole);
        item->setData(qint64(4000000000), Qt::UserRole + 1);
        model.appendRow(item);
        rowOfSession.insert(1000 + i, i);
    }
    QListView view;
    BarDelegate delegate;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(407, 277);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int i = 0; i < kNotices; ++i) {
            QStandardItem *item = model.item(rowOfSession.value(1000));
            item->setData(item->data(Qt::UserRole).toLongLong() + 1000, Qt::UserRole);
            QCoreApplication::processEvents();
        }
    }
}

} // namespace

BENCHMARK(BM_DownloadWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandardModelPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
