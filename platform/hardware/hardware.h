/*
 * The legacy device module contract: a module is a shared object exporting a hw_module_t named
 * "HMI"; its open method makes a device whose hw_device_t stands first in the device's own
 * structure. Plain C, usable from C and C++.
 */
#ifndef EARSHOT_PLATFORM_HARDWARE_HARDWARE_H
#define EARSHOT_PLATFORM_HARDWARE_HARDWARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAKE_TAG_CONSTANT(A, B, C, D) \
    (((uint32_t)(A) << 24) | ((uint32_t)(B) << 16) | ((uint32_t)(C) << 8) | (uint32_t)(D))

#define HARDWARE_MODULE_TAG MAKE_TAG_CONSTANT('H', 'W', 'M', 'T')
#define HARDWARE_DEVICE_TAG MAKE_TAG_CONSTANT('H', 'W', 'D', 'T')

#define HARDWARE_MAKE_API_VERSION(maj, min) ((((maj)&0xff) << 8) | ((min)&0xff))
#define HARDWARE_MODULE_API_VERSION(maj, min) HARDWARE_MAKE_API_VERSION(maj, min)
#define HARDWARE_DEVICE_API_VERSION(maj, min) HARDWARE_MAKE_API_VERSION(maj, min)
#define HARDWARE_HAL_API_VERSION HARDWARE_MAKE_API_VERSION(1, 0)

/* The symbol every module exports its hw_module_t under. */
#define HAL_MODULE_INFO_SYM HMI
#define HAL_MODULE_INFO_SYM_AS_STR "HMI"

struct hw_module_t;
struct hw_module_methods_t;
struct hw_device_t;

struct hw_module_t {
    uint32_t tag; /* HARDWARE_MODULE_TAG */
    uint16_t module_api_version;
    uint16_t hal_api_version;
    const char* id; /* the module class, e.g. "sound_trigger" */
    const char* name;
    const char* author;
    struct hw_module_methods_t* methods;
    void* dso; /* set by the loader: the dlopen handle */
    uintptr_t reserved[32 - 7];
};

struct hw_module_methods_t {
    /* Opens the device named id; on 0 the device pointer is stored in *device. */
    int (*open)(const struct hw_module_t* module, const char* id, struct hw_device_t** device);
};

struct hw_device_t {
    uint32_t tag; /* HARDWARE_DEVICE_TAG */
    uint32_t version;
    struct hw_module_t* module;
    uintptr_t reserved[12];
    int (*close)(struct hw_device_t* device);
};

/*
 * Finds and loads the module of class class_id, instance inst (null for the default only).
 * The folders searched are the non-empty entries of the colon-separated EARSHOT_MODULE_PATH,
 * in order, read at every call, and then the folder earshot installs its modules to.
 * "<class_id>.<inst>.so" is looked for in every one of them before "<class_id>.default.so" is
 * looked for in any, so an instance file anywhere wins over a default file anywhere. The first
 * file found is the one loaded; its "HMI" symbol is the module, and its dso is set to the
 * dlopen handle.
 * Returns 0 and stores the module; -ENOENT when no file is found; -EINVAL for a null class_id
 * or module, an empty name or one holding '/' (refused before any file is looked at), a file
 * that cannot be opened, a file without the "HMI" symbol, or a module whose id is not
 * class_id. A loaded module stays loaded for the life of the process. Thread-safe.
 */
int hw_get_module_by_class(const char* class_id, const char* inst,
                           const struct hw_module_t** module);

/* hw_get_module_by_class(id, NULL, module). */
int hw_get_module(const char* id, const struct hw_module_t** module);

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_PLATFORM_HARDWARE_HARDWARE_H */
