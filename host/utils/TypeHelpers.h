// The entry type of keyed vectors and the ordering they sort by.
#ifndef EARSHOT_HOST_UTILS_TYPE_HELPERS_H
#define EARSHOT_HOST_UTILS_TYPE_HELPERS_H

#include <utility>

namespace android {

// One entry of a KeyedVector: ordered and compared by key alone.
template <typename KEY, typename VALUE>
struct key_value_pair_t {
    using key_t = KEY;
    using value_t = VALUE;

    KEY key;
    VALUE value;

    key_value_pair_t() : key(), value() {}
    key_value_pair_t(const KEY& k, const VALUE& v) : key(k), value(v) {}
    explicit key_value_pair_t(const KEY& k) : key(k), value() {}

    bool operator<(const key_value_pair_t& o) const { return strictly_order_type(key, o.key); }
    bool operator==(const key_value_pair_t& o) const { return key == o.key; }
    bool operator!=(const key_value_pair_t& o) const { return !(key == o.key); }

  private:
    static bool strictly_order_type(const KEY& a, const KEY& b) { return a < b; }
};

// -1, 0 or 1 as lhs sorts before, with, or after rhs.
template <typename T>
int compare_type(const T& lhs, const T& rhs) {
    return (lhs < rhs) ? -1 : ((rhs < lhs) ? 1 : 0);
}

}  // namespace android

#endif  // EARSHOT_HOST_UTILS_TYPE_HELPERS_H
