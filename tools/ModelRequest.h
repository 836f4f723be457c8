// ModelRequest: turns the bytes of a reference model (as `earshot enroll` writes them) into the
// service interface's load request: a key-phrase model with one phrase per template, or a
// generic model.
#ifndef EARSHOT_TOOLS_MODEL_REQUEST_H
#define EARSHOT_TOOLS_MODEL_REQUEST_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>

#include <ModelFormat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;

struct ModelRequest {
    reference::ReferenceModel model;  // What the bytes hold.
    bool isPhrase = false;
    ISoundTriggerHw::PhraseSoundModel phraseModel;  // Used whole when isPhrase.
    ISoundTriggerHw::SoundModel soundModel;         // Used when not.
};

// Reads the model file at path. False with *error when it cannot be read or decoded.
bool readModelFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Builds the load request for bytes. False with *error when they are not a reference model.
bool makeModelRequest(const std::vector<uint8_t>& bytes, ModelRequest* request, std::string* error);

// The recognition configuration for request: one extra per phrase when a confidence is asked
// for, naming the phrase's users with the same level; none otherwise, so the model's defaults
// apply. The capture handle is 0, the device's default input.
ISoundTriggerHw::RecognitionConfig makeRecognitionConfig(const ModelRequest& request,
                                                         std::optional<uint32_t> confidence);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_MODEL_REQUEST_H
