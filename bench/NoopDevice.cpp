// The no-op device's operations. Slots are cache-line sized so that threads working on
// distinct models do not share lines through the device.
#include "NoopDevice.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

struct alignas(64) Slot {
    noop_device_model model;
    std::atomic<unsigned> callTimeUs{0};
    std::atomic<bool> inUse{false};
};

Slot gSlots[NOOP_DEVICE_SLOTS];
std::atomic<sound_model_handle_t> gLastHandle{0};

Slot& slotFor(sound_model_handle_t handle) {
    return gSlots[static_cast<uint32_t>(handle) % NOOP_DEVICE_SLOTS];
}

int getProperties(const sound_trigger_hw_device*, sound_trigger_properties* properties) {
    std::memset(properties, 0, sizeof(*properties));
    std::strcpy(properties->implementor, "earshot benchmarks");
    std::strcpy(properties->description, "no-op device");
    properties->version = 1;
    properties->max_sound_models = NOOP_DEVICE_SLOTS;
    properties->max_key_phrases = SOUND_TRIGGER_MAX_PHRASES;
    properties->max_users = SOUND_TRIGGER_MAX_USERS;
    return 0;
}

// Handles are handed out in turn; a handle whose slot still holds a loaded model is skipped, so
// that a model loaded long ago keeps its slot however many loads and unloads come after it.
int loadSoundModel(const sound_trigger_hw_device*, sound_trigger_sound_model*,
                   sound_model_callback_t callback, void* cookie, sound_model_handle_t* handle) {
    for (int tries = 0; tries < NOOP_DEVICE_SLOTS; ++tries) {
        const sound_model_handle_t fresh = gLastHandle.fetch_add(1, std::memory_order_relaxed) + 1;
        Slot& slot = slotFor(fresh);
        bool inUse = false;
        if (!slot.inUse.compare_exchange_strong(inUse, true, std::memory_order_acquire)) continue;
        slot.model = noop_device_model{callback, cookie, nullptr, nullptr};
        slot.callTimeUs.store(0, std::memory_order_relaxed);
        *handle = fresh;
        return 0;
    }
    return -ENOSPC;
}

// Spins rather than sleeps: a sleep of 10 us takes three times that to come back on a virtual
// machine, while a spin spends the time asked for exactly.
void spendCallTime(sound_model_handle_t handle) {
    const unsigned microseconds = slotFor(handle).callTimeUs.load(std::memory_order_relaxed);
    if (microseconds == 0) return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < deadline) {
    }
}

int unloadSoundModel(const sound_trigger_hw_device*, sound_model_handle_t handle) {
    slotFor(handle).inUse.store(false, std::memory_order_release);
    return 0;
}

int startRecognition(const sound_trigger_hw_device*, sound_model_handle_t handle,
                     const sound_trigger_recognition_config*, recognition_callback_t callback,
                     void* cookie) {
    spendCallTime(handle);
    // Written only when they change, so that repeated starts leave the line clean.
    noop_device_model& model = slotFor(handle).model;
    if (model.recognition_callback != callback) model.recognition_callback = callback;
    if (model.recognition_cookie != cookie) model.recognition_cookie = cookie;
    return 0;
}

int stopRecognition(const sound_trigger_hw_device*, sound_model_handle_t handle) {
    spendCallTime(handle);
    return 0;
}

int stopAllRecognitions(const sound_trigger_hw_device*) { return 0; }

int closeDevice(hw_device_t*) { return 0; }

sound_trigger_hw_device gDevice = [] {
    sound_trigger_hw_device device;
    std::memset(&device, 0, sizeof(device));
    device.common.tag = HARDWARE_DEVICE_TAG;
    device.common.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_3;
    device.common.close = closeDevice;
    device.get_properties = getProperties;
    device.load_sound_model = loadSoundModel;
    device.unload_sound_model = unloadSoundModel;
    device.start_recognition = startRecognition;
    device.stop_recognition = stopRecognition;
    device.stop_all_recognitions = stopAllRecognitions;
    return device;
}();

}  // namespace

extern "C" int noop_device_open(const hw_module_t* module, const char* id, hw_device_t** device) {
    if (std::strcmp(id, SOUND_TRIGGER_HARDWARE_INTERFACE) != 0) return -EINVAL;
    gDevice.common.module = const_cast<hw_module_t*>(module);
    *device = &gDevice.common;
    return 0;
}

extern "C" sound_model_handle_t noop_device_last_handle(void) {
    return gLastHandle.load(std::memory_order_relaxed);
}

extern "C" const noop_device_model* noop_device_find_model(sound_model_handle_t handle) {
    return &slotFor(handle).model;
}

extern "C" void noop_device_set_call_time(sound_model_handle_t handle, unsigned microseconds) {
    slotFor(handle).callTimeUs.store(microseconds, std::memory_order_relaxed);
}
