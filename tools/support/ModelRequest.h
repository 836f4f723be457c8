// ModelRequest: turns a model into the service interface's load request: a key-phrase model
// with one phrase per template, or a generic model. The model is either a reference model's
// bytes (as `earshot enroll` writes them) or a device's own model data, opaque to the tool, with
// the phrases given on the command line.
#ifndef EARSHOT_TOOLS_SUPPORT_MODEL_REQUEST_H
#define EARSHOT_TOOLS_SUPPORT_MODEL_REQUEST_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>

#include "modules/reference/format/ModelFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/support/PhraseArgument.h"

namespace earshot {
namespace tool {

using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;

struct ModelRequest {
    // What the model holds: a reference model's templates, or for a device's own data one
    // template without features per phrase (one with phrase id 0 for a generic model).
    reference::ReferenceModel model;
    bool isPhrase = false;
    ISoundTriggerHw::PhraseSoundModel phraseModel;  // Used whole when isPhrase.
    ISoundTriggerHw::SoundModel soundModel;         // Used when not.
};

// Builds the load request for a reference model's bytes. False with *error when they are not
// one.
bool makeModelRequest(const std::vector<uint8_t>& bytes, ModelRequest* request, std::string* error);

// Reads the reference model file at path (readModelFile's rules) and builds its load request.
// False with *error, naming the file, when it cannot be read or is not a reference model.
bool readModelRequest(const std::string& path, ModelRequest* request, std::string* error);

// Builds the load request for a device's own model data, passed on as it is, as a model of
// type with phrases. False with *error when a key-phrase model has no phrase or a generic one
// has any.
bool makeVendorModelRequest(const std::vector<uint8_t>& bytes, SoundModelType type,
                            const std::vector<PhraseArgument>& phrases, ModelRequest* request,
                            std::string* error);
// The recognition configuration for request: one extra per phrase when a confidence is asked
// for, naming the phrase's users with the same level; none otherwise, so the model's defaults
// apply. The capture handle is 0, the device's default input.
ISoundTriggerHw::RecognitionConfig makeRecognitionConfig(const ModelRequest& request,
                                                         std::optional<uint32_t> confidence);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_MODEL_REQUEST_H
