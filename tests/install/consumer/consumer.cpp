// A service process in miniature, written only against the installed headers and libraries.
#include <cstdio>
#include <cstdlib>

#include <SoundTriggerHalImpl.h>
#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>
#include <log/log.h>
#include <utils/RefBase.h>

using android::sp;
using android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;

// Expects the properties query to answer the status given as the first argument: 0 when the
// loader finds a device module, -19 when it finds none.
int main(int argc, char** argv) {
    const int expected = argc > 1 ? std::atoi(argv[1]) : 0;
    sp<SoundTriggerHalImpl> service = new SoundTriggerHalImpl();
    int32_t status = 0;
    service->getProperties(
        [&](int32_t retval, const ISoundTriggerHw::Properties&) { status = retval; });
    std::printf("getProperties status %d\n", status);
    return status == expected ? 0 : 1;
}
