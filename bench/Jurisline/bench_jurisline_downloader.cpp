// 1,000 listed download tasks with one active receiving byte notices 45052 through the dispatch
// centre, each followed by the repaint it asks for (ours), beside a QStandardItemModel in a
// QListView with the same style sheet and size (peer): the peer reads the same notice text with
// QJsonDocument, finds the row through a hash from the session, adds the bytes to the item and
// paints the row as ours does (title elided in the same font, the three buttons with their
// pictures, the progress bar and its percentage, the bottom line). Rounds of 1,000 notices
// alternate between the sides; GUI-thread CPU time per notice and the ratio (ours / peer).
// Goal: at most 1.5x. `rows_alike` is 1 when both sides painted the active row alike.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTasks = 1000;
constexpr int kNotices = 1000;
constexpr int kSession = 1000;
constexpr qint64 kTotal = 4000000000;
enum Role { Received = Qt::UserRole, Total, Active };

QApplication *app() { return kvbench::App("bench_jurisline_downloader", kvbench::Display::Offscreen, false); }

// The download rows' painting over a standard item: the path as the item's text, the counts and
// whether the task runs in user roles.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate()
    {
        for (const char *name : {"download_pause", "download_folder", "download_delete"})
            m_icons << QIcon(QStringLiteral(":/Image/%1.png").arg(QLatin1String(name)));
        m_font = QFont(QStringLiteral("微软雅黑"));
        m_font.setPixelSize(12);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem base(option);
        base.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, base, QModelIndex());
        const QRect r = option.rect;
        painter->save();
        const qint64 total = index.data(Total).toLongLong();
        const qint64 got = index.data(Received).toLongLong();
        QStyleOptionProgressBar bar;
        bar.initFrom(option.widget);
        bar.rect = QRect(r.left() + 10, r.top() + 40, r.right() - 20, 12);
        bar.maximum = 100;
        bar.progress = total > 0 ? int(qMin<qint64>(99, got * 100 / total)) : 0;
        bar.text = QStringLiteral("%1%").arg(bar.progress);
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, &m_bar);
        QStyleOptionButton b;
        b.features = QStyleOptionButton::Flat;
        b.iconSize = QSize(16, 16);
        b.state = QStyle::State_Enabled;
        const int first = index.data(Active).toBool() ? 0 : 1;
        for (int i = first; i < 3; ++i) {
            b.rect = QRect(r.right() - 78 + 26 * i, r.top() + 8, 16, 16);
            b.icon = m_icons.at(i);
            QApplication::style()->drawControl(QStyle::CE_PushButton, &b, painter);
        }
        painter->setFont(m_font);
        const QRect title(r.left() + 10, r.top() + 12, r.right() - 88, 12);
        painter->setPen(QColor(96, 143, 255));
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, title.width()));
        painter->setPen(QColor(67, 134, 250));
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter->restore();
    }
    // The list stretches a row to its width, as it does ours.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(1, 60); }

private:
    QList<QIcon> m_icons;
    QFont m_font;
    mutable QProgressBar m_bar;
};

QString pathOf(int i) { return QStringLiteral("/tmp/bench-downloads/%1.mp4").arg(i); }

QImage rowPicture(QListView *view)
{
    return view->viewport()->grab(view->visualRect(view->model()->index(0, 0))).toImage();
}

void BM_DownloadWindowBesideModel(benchmark::State &state)
{
    app();
    kvfake::Reset();
    KVDownloader window;
    window.resize(411, 311);
    window.show();
    for (int i = 0; i < kTasks; ++i) {
        CDownloadInfo task;
        task.strFilePath = pathOf(i);
        task.strDomainCode = QStringLiteral("D7");
        task.nRecordID = i + 1;
        window.addDownload(task);
    }
    const int session = window.tasks().first().nSessionID;
    KVDispatchCenter *centre = KVDispatchCenter::instance();
    emit centre->receiveDatagram(45005, -1, QStringLiteral("{\"m_nServiceSessionID\":%1,\"m_nCode\":0}").arg(session).toUtf8());
    emit centre->receiveDatagram(4634, window.tasks().first().nSeqNo,
                                 QStringLiteral("{\"nResultCode\":0,\"lstRecordSize\":[{\"strDomainCode\":\"D7\","
                                                "\"unRecordID\":1,\"unDataSize\":%1}]}")
                                     .arg(kTotal)
                                     .toUtf8());
    const QByteArray notice = QStringLiteral("{\"m_nSessionID\":%1,\"m_receivedByte\":1000}").arg(session).toUtf8();

    QStandardItemModel model;
    QHash<int, QStandardItem *> itemOfSession;
    for (int i = 0; i < kTasks; ++i) {
        auto *item = new QStandardItem(pathOf(i));
        item->setData(qint64(0), Received);
        item->setData(i == 0 ? kTotal : qint64(0), Total);
        item->setData(i == 0, Active);
        model.appendRow(item);
        itemOfSession.insert(kSession + i, item);
    }
    QListView view;
    RowDelegate delegate;
    view.setStyleSheet(window.listView()->styleSheet());
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setMouseTracking(true);
    view.resize(window.listView()->size());
    view.show();
    const QByteArray peerNotice = QStringLiteral("{\"m_nSessionID\":%1,\"m_receivedByte\":1000}").arg(kSession).toUtf8();
    QCoreApplication::processEvents();

    auto ours = [&] {
        for (int i = 0; i < kNotices; ++i) {
            emit centre->receiveDatagram(45052, -1, notice);
            QCoreApplication::processEvents();
        }
    };
    auto peer = [&] {
        for (int i = 0; i < kNotices; ++i) {
            const QJsonObject top = QJsonDocument::fromJson(peerNotice).object();
            if (QStandardItem *item = itemOfSession.value(top.value(QLatin1String("m_nSessionID")).toInt())) {
                const qint64 bytes = qint64(top.value(QLatin1String("m_receivedByte")).toDouble());
                item->setData(item->data(Received).toLongLong() + bytes, Received);
            }
            QCoreApplication::processEvents();
        }
    };
    orxbench::CPair perNotice;
    bool oursFirst = true;
    for (auto _ : state) {
        double o = 0, p = 0;
        for (int side = 0; side < 2; ++side) {
            const bool runOurs = (side == 0) == oursFirst;
            const double start = orxbench::ThreadCpu();
            runOurs ? ours() : peer();
            (runOurs ? o : p) = orxbench::ThreadCpu() - start;
        }
        perNotice.Add(o, p);
        oursFirst = !oursFirst;
    }
    perNotice.Report(state, "us_per_notice", double(kNotices) * double(state.iterations()), 1e6);
    state.counters["rows_alike"] = rowPicture(window.listView()) == rowPicture(&view) ? 1 : 0;
    benchmark::DoNotOptimize(window.tasks().first().nReceivedSize);
}

} // namespace

BENCHMARK(BM_DownloadWindowBesideModel)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
