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
        case DeviceOp::kGetModelState:
            return "get_model_state";
        case DeviceOp::kGetPropertiesExtended:
            return "get_properties_extended";
        case DeviceOp::kStartRecognitionExtended:
            return "start_recognition_extended";
        case DeviceOp::kSetParameter:
            return "set_parameter";
        case DeviceOp::kGetParameter:
            return "get_parameter";
        case DeviceOp::kQueryParameter:
            return "query_parameter";
    }
    return "unknown";
}

}  // namespace fake
}  // namespace earshot
