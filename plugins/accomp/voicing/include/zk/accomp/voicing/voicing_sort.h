#pragma once
// The one sort of the voicing engine: stable, so records with equal notes keep their order and a
// result never depends on the platform's sort.
#include <algorithm>
#include <functional>
#include <span>

namespace zk::accomp {

// Highest key first.
template <class T, class KeyFn>
void SortHighToLow(std::span<T> items, KeyFn key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return std::invoke(key, a) > std::invoke(key, b); });
}

// Lowest key first.
template <class T, class KeyFn>
void SortLowToHigh(std::span<T> items, KeyFn key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return std::invoke(key, a) < std::invoke(key, b); });
}

template <class T>
void SortHighToLow(std::span<T> items) {
  SortHighToLow(items, [](const T& v) { return v; });
}

}  // namespace zk::accomp
