/*
 * The legacy sound trigger device: the module class, the device interface name, the device API
 * versions and the device's operation table. Plain C, usable from C and C++.
 *
 * Every operation takes the device first and returns 0 or a negative error number. Records and
 * blocks passed in are lent for the call only. Callbacks may come on any thread of the device,
 * for a model only between its successful load and the return of its unload, and never after
 * common.close has returned.
 */
#ifndef EARSHOT_PLATFORM_HARDWARE_SOUND_TRIGGER_H
#define EARSHOT_PLATFORM_HARDWARE_SOUND_TRIGGER_H

#include <hardware/hardware.h>
#include <system/sound_trigger.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SOUND_TRIGGER_HARDWARE_MODULE_ID "sound_trigger"
#define SOUND_TRIGGER_HARDWARE_INTERFACE "sound_trigger_hw_if"

#define SOUND_TRIGGER_MODULE_API_VERSION_1_0 HARDWARE_MODULE_API_VERSION(1, 0)

#define SOUND_TRIGGER_DEVICE_API_VERSION_1_0 HARDWARE_DEVICE_API_VERSION(1, 0)
#define SOUND_TRIGGER_DEVICE_API_VERSION_1_1 HARDWARE_DEVICE_API_VERSION(1, 1)
#define SOUND_TRIGGER_DEVICE_API_VERSION_1_2 HARDWARE_DEVICE_API_VERSION(1, 2)
#define SOUND_TRIGGER_DEVICE_API_VERSION_1_3 HARDWARE_DEVICE_API_VERSION(1, 3)
#define SOUND_TRIGGER_DEVICE_API_VERSION_CURRENT SOUND_TRIGGER_DEVICE_API_VERSION_1_3

struct sound_trigger_module {
    struct hw_module_t common;
};

/* For a key-phrase model, event is the start of a sound_trigger_phrase_recognition_event. */
typedef void (*recognition_callback_t)(struct sound_trigger_recognition_event* event, void* cookie);
typedef void (*sound_model_callback_t)(struct sound_trigger_model_event* event, void* cookie);

struct sound_trigger_hw_device {
    struct hw_device_t common;

    int (*get_properties)(const struct sound_trigger_hw_device* dev,
                          struct sound_trigger_properties* properties);

    /* On 0 the device's own handle of the model is stored in *handle. */
    int (*load_sound_model)(const struct sound_trigger_hw_device* dev,
                            struct sound_trigger_sound_model* sound_model,
                            sound_model_callback_t callback, void* cookie,
                            sound_model_handle_t* handle);

    int (*unload_sound_model)(const struct sound_trigger_hw_device* dev,
                              sound_model_handle_t handle);

    int (*start_recognition)(const struct sound_trigger_hw_device* dev,
                             sound_model_handle_t sound_model_handle,
                             const struct sound_trigger_recognition_config* config,
                             recognition_callback_t callback, void* cookie);

    int (*stop_recognition)(const struct sound_trigger_hw_device* dev,
                            sound_model_handle_t sound_model_handle);

    /* Device API 1.1 and later; may be null. */
    int (*stop_all_recognitions)(const struct sound_trigger_hw_device* dev);

    /*
     * Device API 1.2 and later; may be null. Asks for the model's current state: on 0 the
     * device delivers it later as a recognition event of status
     * RECOGNITION_STATUS_GET_STATE_RESPONSE through the callback of the model's running
     * recognition.
     */
    int (*get_model_state)(const struct sound_trigger_hw_device* dev,
                           sound_model_handle_t sound_model_handle);

    /*
     * Device API 1.3 and later; each may be null.
     *
     * get_properties_extended gives the device's extended properties record (header.version
     * SOUND_TRIGGER_DEVICE_API_VERSION_1_3 or later, header.size its whole size), owned by the
     * device and valid until common.close, or null when it has none.
     */
    const struct sound_trigger_properties_header* (*get_properties_extended)(
        const struct sound_trigger_hw_device* dev);

    /* As start_recognition; header starts an extended record of at least header->size bytes. */
    int (*start_recognition_extended)(const struct sound_trigger_hw_device* dev,
                                      sound_model_handle_t sound_model_handle,
                                      const struct sound_trigger_recognition_config_header* header,
                                      recognition_callback_t callback, void* cookie);

    /* Sets a parameter of a loaded model; a value outside its range is refused. */
    int (*set_parameter)(const struct sound_trigger_hw_device* dev,
                         sound_model_handle_t sound_model_handle,
                         sound_trigger_model_parameter_t model_param, int32_t value);

    /* On 0 the parameter's current value is stored in *value. */
    int (*get_parameter)(const struct sound_trigger_hw_device* dev,
                         sound_model_handle_t sound_model_handle,
                         sound_trigger_model_parameter_t model_param, int32_t* value);

    /*
     * On 0 the values the model takes for the parameter are stored in *param_range; a parameter
     * the model does not support is answered with an error or with start > end.
     */
    int (*query_parameter)(const struct sound_trigger_hw_device* dev,
                           sound_model_handle_t sound_model_handle,
                           sound_trigger_model_parameter_t model_param,
                           sound_trigger_model_parameter_range_t* param_range);
};

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_PLATFORM_HARDWARE_SOUND_TRIGGER_H */
