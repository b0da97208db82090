#pragma once

// Sorts the `count` indices at `order` by `less`, in place and in O(n log n) without a heap
// allocation (the loader has none). Not stable: a `less` that tells every two indices apart
// gives one order.
template <typename Index, typename Less>
void heap_sort(Index* order, unsigned count, Less less)
{
  auto sift_down = [&](unsigned root, unsigned end) {
    for (unsigned child; (child = 2 * root + 1) < end; root = child)
      {
        if (child + 1 < end && less(order[child], order[child + 1]))
          ++child;
        if (!less(order[root], order[child]))
          return;
        Index t = order[root];
        order[root] = order[child];
        order[child] = t;
      }
  };
  for (unsigned i = count / 2; i-- > 0;)
    sift_down(i, count);
  for (unsigned end = count; end-- > 1;)
    {
      Index t = order[0];
      order[0] = order[end];
      order[end] = t;
      sift_down(0, end);
    }
}
