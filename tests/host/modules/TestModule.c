/*
 * A module for the loader tests. The build makes several files from this source:
 * TEST_MODULE_ID is the id the module claims (NULL for none), TEST_MODULE_NAME tells the test
 * which file was loaded, and TEST_MODULE_NO_HMI leaves the module symbol out altogether.
 */
#include <errno.h>
#include <stddef.h>

#include <hardware/hardware.h>

#ifndef TEST_MODULE_NO_HMI

static int test_module_open(const struct hw_module_t* module, const char* id,
                            struct hw_device_t** device) {
    (void)module;
    (void)id;
    (void)device;
    return -ENODEV;
}

static struct hw_module_methods_t test_module_methods = {
    .open = test_module_open,
};

struct hw_module_t HAL_MODULE_INFO_SYM = {
    .tag = HARDWARE_MODULE_TAG,
    .module_api_version = HARDWARE_MODULE_API_VERSION(1, 0),
    .hal_api_version = HARDWARE_HAL_API_VERSION,
    .id = TEST_MODULE_ID,
    .name = TEST_MODULE_NAME,
    .author = "earshot tests",
    .methods = &test_module_methods,
};

#else

/* Something to export, so the file is a valid shared object without the module symbol. */
int earshot_test_module_without_hmi = 1;

#endif
