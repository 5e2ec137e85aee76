// Ticking in a checkable tree of 10,001 nodes (a root, 100 departments of 99 users): the root
// checked (its whole subtree follows), one user unchecked (its department and the root are
// derived again), the root unchecked. KVDataNode beside QTreeWidgetItem with automatic
// tri-state items of the same shape (QStandardItemModel's auto-tristate items do not propagate
// in the model in Qt 5.15, so they would do none of this work). Goal: at most 1.5x the peer.
#include "Jurisline/Model/KVDataNode.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDepartments = 100;
constexpr int kUsers = 99;

void BM_DataNodeTicks(benchmark::State &state)
{
    KVDataNode root;
    KVDataNode *leaf = nullptr;
    for (int d = 0; d < kDepartments; ++d) {
        auto *dep = new KVDataNode(1, d, &root);
        for (int u = 0; u < kUsers; ++u)
            leaf = new KVDataNode(2, u, dep);
    }
    for (auto _ : state) {
        root.setCheckState(Qt::Checked, 0);
        leaf->setCheckState(Qt::Unchecked, 0);
        benchmark::DoNotOptimize(root.checkState());
        root.setCheckState(Qt::Unchecked, 0);
        benchmark::DoNotOptimize(root.checkState());
    }
}

QTreeWidgetItem *checkable(QTreeWidgetItem *item)
{
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void BM_TreeWidgetTicks(benchmark::State &state)
{
    QTreeWidget tree;
    QTreeWidgetItem *root = checkable(new QTreeWidgetItem(&tree));
    QTreeWidgetItem *leaf = nullptr;
    for (int d = 0; d < kDepartments; ++d) {
        QTreeWidgetItem *dep = checkable(new QTreeWidgetItem(root));
        for (int u = 0; u < kUsers; ++u)
            leaf = checkable(new QTreeWidgetItem(dep));
    }
    for (auto _ : state) {
        root->setCheckState(0, Qt::Checked);
        leaf->setCheckState(0, Qt::Unchecked);
        benchmark::DoNotOptimize(root->checkState(0));
        root->setCheckState(0, Qt::Unchecked);
        benchmark::DoNotOptimize(root->checkState(0));
    }
}

} // namespace

BENCHMARK(BM_DataNodeTicks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWidgetTicks)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
