// DeviceCall: what the fake sound trigger device saw in one call: the operation, its arguments,
// and copies of the records and blocks it was lent. The library frees a block as soon as the
// device call returns, so a test can only inspect it through these copies.
//
// A DeviceCall is a plain value; it holds no pointer that a test may follow except the callback
// function pointers. The device and cookie pointers are for comparison only.
#ifndef EARSHOT_TESTS_FAKE_DEVICE_CALL_H
#define EARSHOT_TESTS_FAKE_DEVICE_CALL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <hardware/sound_trigger.h>
#include <system/sound_trigger.h>

namespace earshot {
namespace fake {

enum class DeviceOp {
    kOpen,
    kClose,
    kGetProperties,
    kLoadSoundModel,
    kUnloadSoundModel,
    kStartRecognition,
    kStopRecognition,
    kStopAllRecognitions,
    // Device API 1.2 and 1.3.
    kGetModelState,
    kGetPropertiesExtended,
    kStartRecognitionExtended,
    kSetParameter,
    kGetParameter,
    kQueryParameter,
};

inline constexpr int kDeviceOpCount = 14;

// "open", "close", "get_properties", ... as the device contract names the operations.
const char* deviceOpName(DeviceOp op);

struct DeviceCall {
    DeviceOp op = DeviceOp::kOpen;
    // Position in the process-wide order of recorded events (see
    // FakeSoundTriggerDevice::takeSequenceNumber), so tests can order device calls against
    // anything else they observe.
    uint64_t sequence = 0;
    // The device pointer the call was given; for open, the module pointer.
    const void* device = nullptr;
    // open: the device interface name asked for.
    std::string interfaceName;

    // unload, start, stop, get_model_state, start_recognition_extended and the parameter
    // operations: the handle given. load: the handle the device stored (0 when it
    // stored none or failed).
    sound_model_handle_t handle = 0;
    // load: the value found in the handle slot on entry.
    sound_model_handle_t handleOnEntry = 0;
    // load and start: the block's address, for identity checks only (it is freed after the
    // call).
    const void* block = nullptr;
    // load: the legacy model record of the block's layout (a sound_trigger_phrase_sound_model
    // when its type is KEYPHRASE, else a sound_trigger_sound_model). start: the whole
    // sound_trigger_recognition_config. start_recognition_extended: the first header.size bytes
    // of the extended record. get_properties: the record as it was handed in.
    std::vector<uint8_t> record;
    // load and start: the data_size bytes found data_offset bytes after the block's start.
    // start_recognition_extended: those found base.data_offset bytes after base.
    std::vector<uint8_t> data;

    // load: the model callback and its cookie. start: the recognition callback and its cookie.
    sound_model_callback_t modelCallback = nullptr;
    recognition_callback_t recognitionCallback = nullptr;
    void* cookie = nullptr;

    // The parameter operations: the parameter, as a plain number. set_parameter: the value
    // given; get_parameter: the value stored.
    int32_t parameter = 0;
    int32_t parameterValue = 0;

    // What the device answered.
    int result = 0;

    // The record read as a T: the first sizeof(T) bytes, zero-filled when the copy is shorter.
    template <typename T>
    T recordAs() const {
        T value;
        std::memset(&value, 0, sizeof(value));
        if (!record.empty()) {
            std::memcpy(&value, record.data(),
                        record.size() < sizeof(T) ? record.size() : sizeof(T));
        }
        return value;
    }
};

}  // namespace fake
}  // namespace earshot

#endif  // EARSHOT_TESTS_FAKE_DEVICE_CALL_H
