/*
 * The open method of the fake device's module file: the file's "HMI" points its methods here,
 * and this opens FakeSoundTriggerDevice::instance(). Plain C, so the module file can be C.
 */
#ifndef EARSHOT_TESTS_FAKE_FAKE_MODULE_OPEN_H
#define EARSHOT_TESTS_FAKE_FAKE_MODULE_OPEN_H

#include <hardware/hardware.h>

#ifdef __cplusplus
extern "C" {
#endif

int earshot_fake_sound_trigger_open(const struct hw_module_t* module, const char* id,
                                    struct hw_device_t** device);

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_TESTS_FAKE_FAKE_MODULE_OPEN_H */
