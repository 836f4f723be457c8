/* The module file the loader finds: it only names the no-op device's open method. */
#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>

#include "NoopDevice.h"

static struct hw_module_methods_t noop_module_methods = {
    .open = noop_device_open,
};

__attribute__((visibility("default"))) struct sound_trigger_module HAL_MODULE_INFO_SYM = {
    .common =
        {
            .tag = HARDWARE_MODULE_TAG,
            .module_api_version = SOUND_TRIGGER_MODULE_API_VERSION_1_0,
            .hal_api_version = HARDWARE_HAL_API_VERSION,
            .id = SOUND_TRIGGER_HARDWARE_MODULE_ID,
            .name = "earshot benchmark no-op device",
            .author = "earshot",
            .methods = &noop_module_methods,
        },
};
