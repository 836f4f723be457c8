// LoadedModel: what the reference device keeps of a model between load_sound_model and
// unload_sound_model: copies of everything it needs from the load request, never pointers into
// it. Guarded by the device lock, except the immutable parts (handle, type, phrases, templates),
// which the capture thread may read at any time while it holds a reference.
#ifndef EARSHOT_MODULES_REFERENCE_DEVICE_LOADED_MODEL_H
#define EARSHOT_MODULES_REFERENCE_DEVICE_LOADED_MODEL_H

#include <hardware/sound_trigger.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "modules/reference/detect/Detector.h"
#include "modules/reference/format/ModelFormat.h"
#include "modules/reference/speech/PhraseSpotter.h"
#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace reference {

struct CaptureInput;
class Session;

// What a model's last recognition heard by its words, kept for the next one it starts: the
// spotter it heard with, the input it heard (by CaptureInput::serial; 0 for none) and whether
// through the noise suppressor, and where its last detection on an input lay. The spotter itself
// is used only by that input's processing thread, one recognition after another.
struct CarriedSpeech {
    std::shared_ptr<PhraseSpotter> spotter;
    uint64_t spotterInput = 0;
    bool suppressNoise = true;
    std::optional<Detection> detection;
    uint64_t detectionInput = 0;
};

struct LoadedModel {
    struct Phrase {
        uint32_t id = 0;
        uint32_t recognitionModes = 0;
        std::vector<uint32_t> users;
    };

    sound_model_handle_t handle = 0;
    bool isPhrase = false;
    // From the key-phrase record, in its order; one per template. Empty for a generic model.
    std::vector<Phrase> phrases;
    ReferenceModel model;
    // One per template: how its examples are matched, or null when the phrase is heard by its
    // words instead.
    std::vector<std::shared_ptr<const PreparedPhrase>> prepared;
    // The phrases heard by their words through the speech model at speechModel, by template
    // index; empty when none is (no words, or no speech model).
    std::vector<SpokenPhrase> spoken;
    SpeechModelPaths speechModel;
    sound_model_callback_t modelCallback = nullptr;
    void* modelCookie = nullptr;

    // Device lock: the running recognition (null when none) and the input it listens to,
    // whether an unload has begun, and the number of callbacks for this model being delivered
    // right now.
    std::shared_ptr<Session> session;
    CaptureInput* input = nullptr;
    bool unloading = false;
    int callbacksInFlight = 0;
    // Device lock: MODEL_PARAMETER_THRESHOLD_FACTOR, which the processing thread hands to the
    // running recognition, and whether a get_model_state waits for its answer.
    int32_t thresholdFactor = 0;
    bool stateRequested = false;
    // Device lock.
    CarriedSpeech carried;
};

// The range of MODEL_PARAMETER_THRESHOLD_FACTOR: the points every phrase's level is lowered by
// (raised, when negative).
constexpr int32_t kMinThresholdFactor = -50;
constexpr int32_t kMaxThresholdFactor = 50;

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DEVICE_LOADED_MODEL_H
