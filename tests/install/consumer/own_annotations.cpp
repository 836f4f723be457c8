// A consumer that has thread-safety macros of its own, under the common names, defined before
// it includes the installed headers. Built with -Werror: a header that redefined any of them
// would fail the build.
#define THREAD_ANNOTATION_ATTRIBUTE__(x)
#define CAPABILITY(x)
#define SCOPED_CAPABILITY
#define GUARDED_BY(x)
#define PT_GUARDED_BY(x)
#define REQUIRES(...)
#define EXCLUDES(...)
#define ACQUIRE(...)
#define RELEASE(...)
#define TRY_ACQUIRE(...)
#define NO_THREAD_SAFETY_ANALYSIS

#include <cstdio>

#include <SoundTriggerHalImpl.h>

using android::sp;
using android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

int main() {
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    std::printf("stopAllRecognitions status %d\n", static_cast<int>(service->stopAllRecognitions()));
    return 0;
}
