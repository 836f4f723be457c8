/*
 * sound_trigger.primary.so: the module file of the fake sound trigger device. It holds nothing
 * but the module record; its open is the fake device library's, which the dynamic linker
 * resolves to the copy the test program already has loaded, so the test and the service object
 * see one device. It reports its record to that library while loaded, so a script can take the
 * record's methods or open away.
 */
#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>

#include "FakeModuleOpen.h"

static struct hw_module_methods_t fake_module_methods = {
    .open = earshot_fake_sound_trigger_open,
};

__attribute__((visibility("default"))) struct sound_trigger_module HAL_MODULE_INFO_SYM = {
    .common =
        {
            .tag = HARDWARE_MODULE_TAG,
            .module_api_version = SOUND_TRIGGER_MODULE_API_VERSION_1_0,
            .hal_api_version = HARDWARE_HAL_API_VERSION,
            .id = SOUND_TRIGGER_HARDWARE_MODULE_ID,
            .name = "earshot fake sound trigger device",
            .author = "earshot tests",
            .methods = &fake_module_methods,
        },
};

__attribute__((constructor)) static void report_loaded(void) {
    earshot_fake_sound_trigger_module_loaded(&HAL_MODULE_INFO_SYM.common);
}

__attribute__((destructor)) static void report_unloaded(void) {
    earshot_fake_sound_trigger_module_unloaded(&HAL_MODULE_INFO_SYM.common);
}
