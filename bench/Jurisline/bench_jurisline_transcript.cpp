// A three-hour hearing's transcript panel: 3,000 lines appended one by one, each updated by two
// intermediate results and a final one and laid out again, beside a QListWidget whose items carry
// a word-wrapped QLabel with the same texts and the same updates. Goal: at most 1.5 times its time.
#include "Jurisline/KVStartup.h"
#include "Jurisline/UI/meeting/KVSpeechTranscriberWidget.h"
#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLines = 3000;

QString words(int line, int part)
{
    static const char *const pool[] = {"the", "court", "witness", "please", "state", "record", "objection",
                                       "sustained", "counsel", "evidence", "hearing", "session"};
    QString s;
    for (int i = 0; i < 6 + part * 6; ++i)
        s += QLatin1String(pool[(line * 7 + i) % 12]) + QLatin1Char(' ');
    return s.trimmed();
}

void BM_TranscriptPanel(benchmark::State &state)
{
    for (auto _ : state) {
        // Built inside the loop, so creating and destroying the panel with its lines is timed too.
        KVTranscriberListWidget list;
        list.resize(400, 600);
        list.show();
        const int w = list.viewport()->width();
        for (int i = 0; i < kLines; ++i) {
            auto *line = new KVSpeechTranscriberWidget(QString(), QStringLiteral("Clerk %1").arg(i % 10),
                                                       QStringLiteral("Clerk"), QString(), w, i, &list, true);
            line->updateLayout(w);
            list.addLine(line);
            for (int part = 0; part < 3; ++part) {
                line->setText(words(i, part));
                // The new text is laid out at the same width before the list is told that the line
                // changed.
                line->updateLayout(w);
                list.lineChanged(line);
            }
        }
        // Runs the events still queued, so that deferred work falls inside the timed iteration.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(list.count());
    }
}

void BM_LabelList(benchmark::State &state)
{
    for (auto _ : state) {
        QListWidget list;
        list.resize(400, 600);
        list.show();
        const int w = list.viewport()->width();
        for (int i = 0; i < kLines; ++i) {
            auto *label = new QLabel;
            label->setWordWrap(true);
            label->setFixedWidth(w - 6);
            auto *item = new QListWidgetItem(&list);
            // The item is already in the list here, as setItemWidget requires; the list then owns
            // the label.
            list.setItemWidget(item, label);
            for (int part = 0; part < 3; ++part) {
                label->setText(QStringLiteral("Clerk %1(Clerk): ").arg(i % 10) + words(i, part));
                // The row does not follow its label's height, so the hint is recomputed after each
                // text, at the label's fixed width.
                item->setSizeHint(QSize(w, label->heightForWidth(w - 6)));
            }
        }
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(list.count());
    }
}

} // namespace

BENCHMARK(BM_TranscriptPanel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LabelList)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kvSetApplicationFont();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
