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
// size, lent to the module byte for byte.
#ifndef EARSHOT_TOOLS_CHECK_MODEL_BLOCKS_H
#define EARSHOT_TOOLS_CHECK_MODEL_BLOCKS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace earshot {
namespace check {

struct ModelBlock {
    std::vector<uint8_t> bytes;  // The legacy record, then the model data.
    bool isPhrase = false;
    std::string source;  // "the built-in key-phrase model", or the file's path.
};

struct CheckModels {
    std::optional<ModelBlock> phrase;
    std::optional<ModelBlock> generic;
    bool builtin = true;  // False once any --model file replaced one.

    // The key-phrase model when there is one, else the generic one; null when neither.
    const ModelBlock* any() const;
};

// Both built-in models, from the recordings in dataDir.
CheckModels builtinModels(const std::string& dataDir);

// Reads a --model file into *block. False with *error naming the file and what is wrong.
bool readModelArgument(const std::string& path, ModelBlock* block, std::string* error);

// A recognition configuration block that asks nothing of any phrase: no capture, no phrase
// extras, no data.
std::vector<uint8_t> recognitionConfigBlock();

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_MODEL_BLOCKS_H
