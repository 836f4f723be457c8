#include "ResultText.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

// strerrorname_np knows exactly the numbers the C library has names for; strerror alone would
// answer "Unknown error N" with the negation hidden, and from a buffer it shares between calls.
ResultText::ResultText(int result) : mUnknown{}, mText(mUnknown) {
    if (result < 0 && result != INT_MIN && strerrorname_np(-result) != nullptr) {
        mText = strerror(-result);
        return;
    }
    snprintf(mUnknown, sizeof(mUnknown), "unknown error %d", result);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
