// SortedVector<T>: unique elements kept in ascending order, found by binary search. Adding or
// removing moves the elements after the place. Not thread-safe: callers serialise access.
#ifndef EARSHOT_HOST_UTILS_SORTED_VECTOR_H
#define EARSHOT_HOST_UTILS_SORTED_VECTOR_H

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace android {

template <typename T>
class SortedVector {
  public:
    SortedVector() = default;

    size_t size() const { return mItems.size(); }
    bool isEmpty() const { return mItems.empty(); }

    // The index of an element equal to item, or -1.
    ssize_t indexOf(const T& item) const {
        auto it = lower(item);
        if (it == mItems.end() || item < *it) return -1;
        return static_cast<ssize_t>(it - mItems.begin());
    }

    // The index where item is or would be inserted.
    size_t orderOf(const T& item) const {
        return static_cast<size_t>(lower(item) - mItems.begin());
    }

    // Inserts item, or replaces the element equal to it. Returns its index.
    ssize_t add(const T& item) {
        auto it = lower(item);
        if (it != mItems.end() && !(item < *it)) {
            *it = item;
        } else {
            it = mItems.insert(it, item);
        }
        return static_cast<ssize_t>(it - mItems.begin());
    }

    // Removes the element equal to item. Returns its former index, or -1 if none was found.
    ssize_t remove(const T& item) {
        const ssize_t index = indexOf(item);
        if (index >= 0) mItems.erase(mItems.begin() + index);
        return index;
    }

    // Removes count elements from index on. Returns index.
    ssize_t removeItemsAt(size_t index, size_t count = 1) {
        mItems.erase(mItems.begin() + index, mItems.begin() + index + count);
        return static_cast<ssize_t>(index);
    }

    void clear() { mItems.clear(); }

    const T& itemAt(size_t index) const { return mItems[index]; }
    const T& operator[](size_t index) const { return mItems[index]; }
    // Writable access for an element whose ordering key the caller leaves unchanged.
    T& editItemAt(size_t index) { return mItems[index]; }

    const T* array() const { return mItems.data(); }

  private:
    typename std::vector<T>::const_iterator lower(const T& item) const {
        return std::lower_bound(mItems.begin(), mItems.end(), item);
    }
    typename std::vector<T>::iterator lower(const T& item) {
        return std::lower_bound(mItems.begin(), mItems.end(), item);
    }

    std::vector<T> mItems;
};

}  // namespace android

#endif  // EARSHOT_HOST_UTILS_SORTED_VECTOR_H
