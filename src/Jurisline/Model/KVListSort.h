// Sorting a QList of large records in place without copying them.
#ifndef JURISLINE_MODEL_KVLISTSORT_H_
#define JURISLINE_MODEL_KVLISTSORT_H_

#include <QList>

#include <algorithm>
#include <vector>

// Orders the list by less (not stable). QList holds large entries by pointer: the positions are
// sorted, then the nodes are swapped into place (swapItemsAt), so no entry is copied.
template <typename T, typename Less>
void kvSortBySwaps(QList<T> &list, Less less)
{
    const int n = list.size();
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [&list, &less](int a, int b) { return less(list.at(a), list.at(b)); });
    // at[i]: the original position of the entry now at i; where[k]: where the entry first at k is.
    std::vector<int> at(order.size()), where(order.size());
    for (int i = 0; i < n; ++i)
        at[static_cast<size_t>(i)] = where[static_cast<size_t>(i)] = i;
    for (int i = 0; i < n; ++i) {
        const int want = order[static_cast<size_t>(i)];
        const int from = where[static_cast<size_t>(want)];
        if (from == i)
            continue;
        list.swapItemsAt(i, from);
        const int displaced = at[static_cast<size_t>(i)];
        at[static_cast<size_t>(from)] = displaced;
        where[static_cast<size_t>(displaced)] = from;
        at[static_cast<size_t>(i)] = want;
        where[static_cast<size_t>(want)] = i;
    }
}

#endif // JURISLINE_MODEL_KVLISTSORT_H_
