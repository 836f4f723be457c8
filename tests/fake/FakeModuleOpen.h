/*
 * What the fake device's module file takes from the fake device library: the open method its
 * "HMI" points its methods at, which opens FakeSoundTriggerDevice::instance(), and the calls
 * by which it reports its module record when it is loaded and unloaded, so the device can give
 * that record the shape a test scripts (methods or open left out). Plain C, so the module file
 * can be C.
 */
#ifndef EARSHOT_TESTS_FAKE_FAKE_MODULE_OPEN_H
#define EARSHOT_TESTS_FAKE_FAKE_MODULE_OPEN_H

#include <hardware/hardware.h>

#ifdef __cplusplus
extern "C" {
#endif

int earshot_fake_sound_trigger_open(const struct hw_module_t* module, const char* id,
                                    struct hw_device_t** device);

void earshot_fake_sound_trigger_module_loaded(struct hw_module_t* module);
void earshot_fake_sound_trigger_module_unloaded(struct hw_module_t* module);

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_TESTS_FAKE_FAKE_MODULE_OPEN_H */
