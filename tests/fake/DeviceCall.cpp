#include "DeviceCall.h"

namespace earshot {
namespace fake {

const char* deviceOpName(DeviceOp op) {
    switch (op) {
        case DeviceOp::kOpen:
            return "open";
        case DeviceOp::kClose:
            return "close";
        case DeviceOp::kGetProperties:
            return "get_properties";
        case DeviceOp::kLoadSoundModel:
            return "load_sound_model";
        case DeviceOp::kUnloadSoundModel:
            return "unload_sound_model";
        case DeviceOp::kStartRecognition:
            return "start_recognition";
        case DeviceOp::kStopRecognition:
            return "stop_recognition";
        case DeviceOp::kStopAllRecognitions:
            return "stop_all_recognitions";
    }
    return "unknown";
}

}  // namespace fake
}  // namespace earshot
