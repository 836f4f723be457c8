// KeyedVector<K, V>: a map kept as a SortedVector of key_value_pair_t, ordered by key with
// operator<. DefaultKeyedVector answers a lookup of a missing key with its default value. Not
// thread-safe: callers serialise access.
#ifndef EARSHOT_HOST_UTILS_KEYED_VECTOR_H
#define EARSHOT_HOST_UTILS_KEYED_VECTOR_H

#include <sys/types.h>

#include <cstddef>

#include <utils/SortedVector.h>
#include <utils/TypeHelpers.h>

namespace android {

template <typename KEY, typename VALUE>
class KeyedVector {
  public:
    using key_type = KEY;
    using value_type = VALUE;

    KeyedVector() = default;

    size_t size() const { return mVector.size(); }
    bool isEmpty() const { return mVector.isEmpty(); }
    void clear() { mVector.clear(); }

    // The index of key, negative when absent.
    ssize_t indexOfKey(const KEY& key) const { return mVector.indexOf(Entry(key)); }

    const KEY& keyAt(size_t index) const { return mVector.itemAt(index).key; }
    const VALUE& valueAt(size_t index) const { return mVector.itemAt(index).value; }
    VALUE& editValueAt(size_t index) { return mVector.editItemAt(index).value; }

    // Inserts (key, value), or replaces the value of key. Returns the entry's index.
    ssize_t add(const KEY& key, const VALUE& value) { return mVector.add(Entry(key, value)); }
    ssize_t replaceValueFor(const KEY& key, const VALUE& value) { return add(key, value); }

    // Removes key. Returns its former index, or a negative value when it was absent.
    ssize_t removeItem(const KEY& key) { return mVector.remove(Entry(key)); }
    ssize_t removeItemsAt(size_t index, size_t count = 1) {
        return mVector.removeItemsAt(index, count);
    }

  protected:
    using Entry = key_value_pair_t<KEY, VALUE>;
    SortedVector<Entry> mVector;
};

template <typename KEY, typename VALUE>
class DefaultKeyedVector : public KeyedVector<KEY, VALUE> {
  public:
    explicit DefaultKeyedVector(const VALUE& defValue = VALUE()) : mDefault(defValue) {}

    // The value of key, or the default value when key is absent.
    const VALUE& valueFor(const KEY& key) const {
        const ssize_t index = this->indexOfKey(key);
        return index >= 0 ? this->valueAt(static_cast<size_t>(index)) : mDefault;
    }

  private:
    VALUE mDefault;
};

}  // namespace android

#endif  // EARSHOT_HOST_UTILS_KEYED_VECTOR_H
