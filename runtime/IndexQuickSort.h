#pragma once
// The partition-exchange sort the module's lists share, over the indices
// low .. high of a list the caller reaches through two functions:
// compare(i, j) orders two entries like strcmp, exchange(i, j) swaps them.
// Not stable. The pivot index follows its entry when that entry is exchanged.

template <typename Compare, typename Exchange>
void QuickSortIndices(int low, int high, const Compare& compare, const Exchange& exchange)
{
    int i;
    do {
        i = low;
        int j = high;
        int pivot = (low + high) / 2;
        do {
            // The bounds only matter for an inconsistent comparison; a
            // consistent one stops at the pivot line.
            while (i < high && compare(i, pivot) < 0) ++i;
            while (j > low && compare(j, pivot) > 0) --j;
            if (i <= j) {
                exchange(i, j);
                if (pivot == i)
                    pivot = j;
                else if (pivot == j)
                    pivot = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (low < j) QuickSortIndices(low, j, compare, exchange);
        low = i;
    } while (i < high);
}
