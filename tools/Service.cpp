#include "Service.h"

namespace earshot {
namespace tool {

::android::sp<SoundTriggerHalImpl> makeService() {
    return ::android::sp<SoundTriggerHalImpl>(new SoundTriggerHalImpl());
}

}  // namespace tool
}  // namespace earshot
