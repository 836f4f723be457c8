// ModelFormat: the bytes of a reference device sound model, as `earshot enroll` writes them and
// the device's load_sound_model reads them from the sound model's data.
//
// All integers are unsigned 32-bit little-endian; floats are IEEE 754 single precision,
// little-endian.
//
//   offset  size  field
//   0       4     magic, the bytes "ESHM"
//   4       4     version: 3 (kModelVersion); 2 (kExamplesModelVersion) for models enrolled
//                 before pronunciations were kept, 1 (kLegacyModelVersion) for those enrolled
//                 before normalised features existed
//   8       4     feature dimensions per frame: kFeatureDims (versions 2 and 3),
//                 kLegacyFeatureDims (version 1)
//   12      4     kind: 0 key phrase, 1 generic (the sound model types' numbers)
//   16      4     template count, 1 to kMaxTemplates
//   20            the templates, one after another, each:
//     0     4       phrase id (0 for a generic model)
//     4     4       recognition modes (RECOGNITION_MODE_* bits)
//     8     4       default confidence, 0 to 100: the level that triggers when the
//                   recognition configuration names none for this phrase
//     12    4       user count, 0 to kMaxUsers
//     16    40      user ids, kMaxUsers slots, unused ones 0
//     56    8       locale, NUL-terminated, NUL-padded
//     64    64      text, NUL-terminated, NUL-padded
//   version 1:
//     128   4       frame count, 1 to kMaxTemplateFrames
//     132   4*n     frame count * dimensions legacy features, frame after frame, all finite
//   versions 2 and 3:
//     128   4       example count, 1 to kMaxExamples (version 3: 0 to kMaxExamples):
//                   recordings of the phrase, each matched on its own
//     132           the examples, each a frame count (1 to kMaxTemplateFrames) and frame
//                   count * dimensions normalised features, frame after frame, all finite
//   version 3, after the examples:
//     0     4       word count, 0 to kMaxWords: the phrase's words as the acoustic model
//                   hears them, in the order spoken; at least 1 when the example count is 0
//     4             the words, kWordBytes + kPhonesBytes each:
//       0   32        the word, NUL-terminated, NUL-padded: lower-case letters, digits,
//                     apostrophes and hyphens, at least one
//       32  128       its pronunciation, NUL-terminated, NUL-padded: one or more phones of
//                     the acoustic model (upper-case letters), separated by single spaces
//
// Nothing may follow the last template. A key-phrase model holds one template per phrase, in
// the phrase order of the key-phrase record; a generic model holds exactly one.
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_MODEL_FORMAT_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_MODEL_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/reference/features/Features.h"

namespace earshot {
namespace reference {

constexpr uint8_t kModelMagic[4] = {'E', 'S', 'H', 'M'};
constexpr uint32_t kModelVersion = 3;
constexpr uint32_t kExamplesModelVersion = 2;
constexpr uint32_t kLegacyModelVersion = 1;
constexpr uint32_t kMaxTemplates = 10;
constexpr uint32_t kMaxUsers = 10;
constexpr uint32_t kMaxTemplateFrames = 500;  // 5 s of speech.
constexpr uint32_t kMaxExamples = 16;
constexpr size_t kLocaleBytes = 8;
constexpr size_t kTextBytes = 64;
constexpr size_t kModelHeaderBytes = 20;
constexpr size_t kTemplateHeaderBytes = 132;
constexpr uint32_t kMaxWords = 16;
constexpr size_t kWordBytes = 32;
constexpr size_t kPhonesBytes = 128;

// Confidence levels, of a template, a recognition request or a match, run from 0 to this.
constexpr uint32_t kMaxConfidence = 100;
// The level a phrase is given unless its enroller names another; the confidence scale
// (Detector.h) is set so that it is where ordinary speech seldom triggers.
constexpr uint32_t kDefaultConfidence = 55;

// A word of a phrase and how it is said: phones of the acoustic model, separated by spaces
// ("HH AH L OW").
struct WordPronunciation {
    std::string word;
    std::string phones;

    bool operator==(const WordPronunciation& other) const {
        return word == other.word && phones == other.phones;
    }
};

struct PhraseTemplate {
    uint32_t phraseId = 0;
    uint32_t recognitionModes = 0;
    uint32_t defaultConfidence = 0;
    std::vector<uint32_t> users;
    std::string locale;
    std::string text;
    // What the examples are made of: kLegacy for version 1 models, kNormalised otherwise.
    FeatureKind featureKind = FeatureKind::kNormalised;
    // A version 1 model holds exactly one, a version 2 model one or more, a version 3 model
    // none or more. Their dims are featureDims(featureKind); logEnergy is not stored, only
    // values are.
    std::vector<FeatureMatrix> examples;
    // The phrase's words, spoken in this order; empty before version 3, or when the phrase is
    // heard by its examples alone. A template has examples, words or both.
    std::vector<WordPronunciation> words;
};

enum class ModelKind : uint32_t {
    kKeyPhrase = 0,
    kGeneric = 1,
};

struct ReferenceModel {
    ModelKind kind = ModelKind::kKeyPhrase;
    std::vector<PhraseTemplate> templates;
    // The format version decodeModel read; the encoders write their own and ignore it.
    uint32_t version = kModelVersion;
};

// The model's bytes. Over-long strings and surplus users are cut to the format's capacities;
// the caller keeps templates within kMaxTemplates, kMaxExamples, kMaxTemplateFrames and
// kMaxWords, and gives words and phones as the format describes them (validWord,
// validPhones).
std::vector<uint8_t> encodeModel(const ReferenceModel& model);

// The bytes of a version 2 model, which holds no words; kept so that reading such models stays
// tested. Every template has at least one example.
std::vector<uint8_t> encodeExamplesModel(const ReferenceModel& model);

// The bytes of a version 1 model, which holds only each template's first example; kept so that
// reading such models stays tested. The caller gives templates of legacy features.
std::vector<uint8_t> encodeLegacyModel(const ReferenceModel& model);

// Whether text may be a stored word, or a stored pronunciation.
bool validWord(const std::string& text);
bool validPhones(const std::string& text);

// Reads size bytes at data (which may be null only when size is 0) into *model. Every length is
// checked against size before it is read; on false, *error says what is wrong and *model is
// unspecified.
bool decodeModel(const uint8_t* data, size_t size, ReferenceModel* model, std::string* error);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_MODEL_FORMAT_H
