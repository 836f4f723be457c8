// Invocation of the result callbacks that the service interface's operations report through.
#ifndef EARSHOT_CORE_RESULT_CALLBACK_H
#define EARSHOT_CORE_RESULT_CALLBACK_H

#include <cstdlib>
#include <utility>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// Calls callback with args. A callback object without a callable target is a caller's error
// that no status can report: the process stops at once, without a message of its own, rather
// than throwing through the library.
template <typename Callback, typename... Args>
void invokeResultCallback(const Callback& callback, Args&&... args) {
    if (!callback) std::abort();
    callback(std::forward<Args>(args)...);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CORE_RESULT_CALLBACK_H
