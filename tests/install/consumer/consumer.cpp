// A service process in miniature, written only against the installed headers and libraries.
#include <cstdio>
#include <cstdlib>

#include <SoundTriggerHalImpl.h>
#include <SoundTriggerHw.h>
#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>
#include <hidlmemory/mapping.h>
#include <log/log.h>
#include <utils/RefBase.h>

using android::sp;
using android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;
using android::hardware::soundtrigger::V2_3::implementation::SoundTriggerHw;

// Expects the properties query to answer the status given as the first argument: 0 when the
// loader finds a device module, -19 when it finds none.
int main(int argc, char** argv) {
    const int expected = argc > 1 ? std::atoi(argv[1]) : 0;
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    int32_t status = 0;
    service->getProperties(
        [&](int32_t retval, const ISoundTriggerHw::Properties&) { status = retval; });
    std::printf("getProperties status %d\n", status);

    // The later revisions' service and shared memory come with the package too.
    sp<SoundTriggerHw> revisions = new SoundTriggerHw();
    int32_t status_2_3 = 1;
    revisions->getProperties_2_3(
        [&](int32_t retval, const android::hardware::soundtrigger::V2_3::Properties&) {
            status_2_3 = retval;
        });
    std::printf("getProperties_2_3 status %d\n", status_2_3);
    const bool mapped =
        android::hardware::mapMemory(android::hardware::allocateSharedMemory(8)) != nullptr;
    return status == expected && status_2_3 == expected && mapped ? 0 : 1;
}
