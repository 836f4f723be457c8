/*
 * A legacy sound trigger device for the benchmarks. It does no work: it hands out handles,
 * answers 0 to every operation, and remembers for each model the callbacks and cookies the
 * service gave it, so that a benchmark can call back exactly as a device thread would. A model
 * can be made to spend time in its start and stop, as a real device's calls do.
 *
 * Every open returns the same device, which lives for the whole process, and its model slots
 * are static, so the device adds nothing to the heap that a benchmark measures. Up to
 * NOOP_DEVICE_SLOTS models may be loaded at once. Operations on distinct models may run on
 * distinct threads at the same time.
 */
#ifndef EARSHOT_BENCH_NOOP_DEVICE_H
#define EARSHOT_BENCH_NOOP_DEVICE_H

#include <hardware/hardware.h>
#include <hardware/sound_trigger.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NOOP_DEVICE_SLOTS 65536

/* What the device keeps of one model. */
struct noop_device_model {
    sound_model_callback_t model_callback;
    void* model_cookie;
    recognition_callback_t recognition_callback;
    void* recognition_cookie;
};

/* The module's open method. */
int noop_device_open(const struct hw_module_t* module, const char* id, struct hw_device_t** device);

/* The handle of the model loaded last, 0 before the first load. */
sound_model_handle_t noop_device_last_handle(void);

/* What the device keeps of the model with this handle. */
const struct noop_device_model* noop_device_find_model(sound_model_handle_t handle);

/*
 * Makes start and stop of the model with this handle spend this many microseconds on the
 * calling thread (spinning on the clock) before they answer; 0, the value at load, answers at
 * once. Any thread may set it at any time.
 */
void noop_device_set_call_time(sound_model_handle_t handle, unsigned microseconds);

#ifdef __cplusplus
}
#endif

#endif /* EARSHOT_BENCH_NOOP_DEVICE_H */
