// ModelBlocks: the legacy sound model blocks the checks load, and the recognition configuration
// block they start recognitions with.
//
// The built-in models are reference device models (the format of modules/reference's
// ModelFormat.h) enrolled from the bundled recordings in <data>/enroll, or, when those cannot
// be read, one short silent template. A --model file is either a reference model file, as
// `earshot enroll` writes it (its kind decides whether it replaces the built-in key-phrase or
// generic model; each template becomes one phrase), or a raw legacy record block: a
// sound_trigger_sound_model (or sound_trigger_phrase_sound_model when its type is 0) followed by
// its data, with data_offset at least the record's size and data_offset + data_size the file's
// size, lent to the module byte for byte. --model-data gives a device's own data with its kind
// and phrases, as `earshot listen` takes them (tools/support/ModelSource.h).
//
// A key-phrase start names the model's phrases as the service sends them when a client asks a
// confidence: one extra a phrase, with its id, recognition modes, the confidence level and one
// level a user of the phrase.
#ifndef EARSHOT_TOOLS_CHECK_MODEL_BLOCKS_H
#define EARSHOT_TOOLS_CHECK_MODEL_BLOCKS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/reference/format/ModelFormat.h"
#include "tools/support/ModelRequest.h"

namespace earshot {
namespace check {

struct ModelBlock {
    std::vector<uint8_t> bytes;  // The legacy record, then the model data.
    bool isPhrase = false;
    std::string source;  // "the built-in key-phrase model", or the file's path.
};

// How many phrase extras a start may carry and user levels an extra: the device's
// max_key_phrases and max_users, within what the records hold (1 to 10 each).
struct PhraseLimits {
    uint32_t phrases = 1;
    uint32_t users = 1;
};

struct CheckModels {
    std::optional<ModelBlock> phrase;
    std::optional<ModelBlock> generic;
    // The built-in key-phrase model again with as many phrases, each with as many users, as the
    // limits allow; empty when the key-phrase model is not the built-in one or the limits are 1.
    std::optional<ModelBlock> widePhrase;
    PhraseLimits limits;
    bool limitsKnown = false;  // False until fitToLimits.
    // The built-in key-phrase model's templates, while phrase is the built-in one.
    std::shared_ptr<const reference::ReferenceModel> builtinPhrase;

    // The key-phrase model when there is one, else the generic one; null when neither.
    const ModelBlock* any() const;
};

// Clamps a device's max_key_phrases and max_users into limits.
PhraseLimits phraseLimits(uint32_t maxKeyPhrases, uint32_t maxUsers);

// Both built-in models, from the recordings in dataDir.
CheckModels builtinModels(const std::string& dataDir);
// Records the device's limits in models and, when its key-phrase model is the built-in one and
// the limits exceed 1, makes the wide model.
void fitToLimits(const PhraseLimits& limits, CheckModels* models);

// Reads a --model file into *block. False with *error naming the file and what is wrong.
bool readModelArgument(const std::string& path, ModelBlock* block, std::string* error);

// The block of a load request (a device's own data with the command line's kind and phrases).
ModelBlock blockOfRequest(const tool::ModelRequest& request, const std::string& source);

// The phrases of a key-phrase block's record; 0 for a generic one.
uint32_t phraseCount(const ModelBlock& model);
// Whether the key-phrase block's record has a phrase of id id, and, when user is given, whether
// that phrase names the user. True for a generic block.
bool hasPhrase(const ModelBlock& model, uint32_t id, const uint32_t* user = nullptr);
// The record's phrase ids, ", "-joined.
std::string phraseIds(const ModelBlock& model);

// A recognition configuration block that asks nothing of any phrase: no capture, no phrase
// extras, no data.
std::vector<uint8_t> recognitionConfigBlock();
// One that names the first phrases of model's phrases (at most the record's), each with a level
// for each of its first users users, at the confidence level kExtraConfidence.
std::vector<uint8_t> phraseConfigBlock(const ModelBlock& model, uint32_t phrases, uint32_t users);
extern const uint32_t kExtraConfidence;

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_MODEL_BLOCKS_H
