/*
 * Builds and reads blocks of bytes in which a legacy sound_trigger record stands in front of the
 * model data it describes. Built-in models, reference files and load requests pass through
 * blockOf, which lays out the record and has putRecord place it before the data; a raw block file
 * is checked against its own offsets and kept as it is. Readers go through phraseRecord, which
 * copies the record out and caps its counts, so their loops stay inside the record's arrays.
 * builtinModels must run before fitToLimits, which widens the key-phrase model from the templates
 * kept beside its block.
 */
#include "tools/check/ModelBlocks.h"

#include <hardware/sound_trigger.h>

#include "modules/reference/format/ModelFormat.h"

#include <algorithm>
#include <cstring>

#include "convert/BoundedCopy.h"
#include "tools/support/BundledData.h"
#include "tools/support/Enroll.h"
#include "tools/support/ModelFile.h"
#include "tools/support/Plural.h"

namespace earshot {
namespace check {

namespace {

constexpr char kBuiltinPhraseText[] = "hey earshot";
constexpr char kBuiltinLocale[] = "en";
// Also the first id that widened gives out, so the wide model's first phrase keeps the id of the
// built-in one.
constexpr uint32_t kBuiltinPhraseId = 1;
constexpr uint32_t kBuiltinUser = 1;
constexpr uint32_t kBuiltinConfidence = reference::kDefaultConfidence;
// More than a label: fitToLimits compares a block's source with this text to tell whether the
// key-phrase model is still the built-in one.
constexpr char kBuiltinPhraseSource[] = "the built-in key-phrase model";
// Frames of the silent template used when the recordings cannot be read.
constexpr size_t kSilentFrames = 20;

// A fixed model uuid and vendor uuid, neither all zero.
constexpr sound_trigger_uuid_t kModelUuid = {
    0x5e0c4d7a, 0x1b2f, 0x4c3e, 0x9a41, {0x0d, 0x6e, 0x21, 0x7c, 0x88, 0x35}};
constexpr sound_trigger_uuid_t kVendorUuid = {
    0x0ea5f07e, 0x7c11, 0x4e9b, 0xb3d2, {0x61, 0x04, 0xa9, 0x5b, 0x2e, 0xc7}};

// Puts record's bytes before *bytes.
template <typename Record>
void putRecord(const Record& record, std::vector<uint8_t>* bytes) {
    // Copies the record as it lies in memory, padding included, so Record must be a plain struct
    // without pointers or owning members.
    const auto* raw = reinterpret_cast<const uint8_t*>(&record);
    std::vector<uint8_t> block(raw, raw + sizeof record);
    // The old bytes are appended before the swap, so on return *bytes holds the record and then
    // the data it held on entry.
    block.insert(block.end(), bytes->begin(), bytes->end());
    bytes->swap(block);
}

using ::android::hardware::soundtrigger::V2_0::implementation::boundedCopy;

// recordSize is the size of the whole record, for a key phrase the phrase array too, not just of
// the common part. The data then starts right behind the record, where putRecord leaves it.
void fillCommon(struct sound_trigger_sound_model* common, sound_trigger_sound_model_type_t type,
                size_t recordSize, size_t dataSize) {
    common->type = type;
    common->uuid = kModelUuid;
    common->vendor_uuid = kVendorUuid;
    common->data_offset = static_cast<uint32_t>(recordSize);
    common->data_size = static_cast<uint32_t>(dataSize);
}

// The legacy block for a model's templates and data: a key-phrase record with one phrase per
// template, or a generic record, then the data.
ModelBlock blockOf(const std::vector<reference::PhraseTemplate>& templates, bool isPhrase,
                   std::vector<uint8_t> data, const std::string& source) {
    ModelBlock block;
    block.source = source;
    block.bytes = std::move(data);
    // Measured before putRecord, which makes bytes longer by the record; taken later, data_size
    // would count the record as well.
    const size_t dataSize = block.bytes.size();
    if (!isPhrase) {
        // A generic record has no place for phrases, so the templates are not looked at on this
        // path.
        struct sound_trigger_sound_model record = {};
        fillCommon(&record, SOUND_MODEL_TYPE_GENERIC, sizeof record, dataSize);
        putRecord(record, &block.bytes);
        return block;
    }
    block.isPhrase = true;
    // Zeroed first, so the phrase and user slots past the counts hold zeros and not stray stack
    // bytes.
    struct sound_trigger_phrase_sound_model record = {};
    fillCommon(&record.common, SOUND_MODEL_TYPE_KEYPHRASE, sizeof record, dataSize);
    // The record has a fixed number of phrase slots: with 12 templates and 10 slots, the first 10
    // are described and the other two are left out of the record. The data behind it is not cut.
    record.num_phrases =
        static_cast<uint32_t>(std::min<size_t>(templates.size(), SOUND_TRIGGER_MAX_PHRASES));
    for (uint32_t i = 0; i < record.num_phrases; ++i) {
        const reference::PhraseTemplate& t = templates[i];
        struct sound_trigger_phrase& phrase = record.phrases[i];
        phrase.id = t.phraseId;
        phrase.recognition_mode = t.recognitionModes;
        // Users are capped in the same way; the copy below takes just num_users of them, so it
        // cannot run past phrase.users.
        phrase.num_users =
            static_cast<uint32_t>(std::min<size_t>(t.users.size(), SOUND_TRIGGER_MAX_USERS));
        std::copy(t.users.begin(), t.users.begin() + phrase.num_users, phrase.users);
        boundedCopy(phrase.locale, t.locale.c_str(), sizeof phrase.locale);
        boundedCopy(phrase.text, t.text.c_str(), sizeof phrase.text);
    }
    putRecord(record, &block.bytes);
    return block;
}

// The data is the whole encoded model, so it carries every template, even those beyond what the
// record can list.
ModelBlock blockOf(const reference::ReferenceModel& model, const std::string& source) {
    return blockOf(model.templates, model.kind == reference::ModelKind::kKeyPhrase,
                   reference::encodeModel(model), source);
}

// The key-phrase record of a key-phrase block.
struct sound_trigger_phrase_sound_model phraseRecord(const ModelBlock& model) {
    // Works on a copy, since the byte vector promises no alignment for the struct. A generic
    // block, or one too short for the record, leaves the zeroed record, which reads as a model
    // with no phrases.
    struct sound_trigger_phrase_sound_model record = {};
    if (model.isPhrase && model.bytes.size() >= sizeof record) {
        std::memcpy(&record, model.bytes.data(), sizeof record);
    }
    // A raw file's counts come in unchecked, as readRawBlock compares offsets and sizes only.
    // Capping the phrase count here and the user counts below lets callers index phrases and users
    // by them.
    record.num_phrases = std::min<uint32_t>(record.num_phrases, SOUND_TRIGGER_MAX_PHRASES);
    for (struct sound_trigger_phrase& phrase : record.phrases) {
        phrase.num_users = std::min<uint32_t>(phrase.num_users, SOUND_TRIGGER_MAX_USERS);
    }
    return record;
}

// The model again with limits.phrases phrases of limits.users users each: copies of its first
// template under ids 1, 2, ...
reference::ReferenceModel widened(const reference::ReferenceModel& model,
                                  const PhraseLimits& limits) {
    // Copying the model keeps its kind and whatever else it holds; just the templates are
    // replaced.
    reference::ReferenceModel wide = model;
    wide.templates.clear();
    for (uint32_t i = 0; i < limits.phrases; ++i) {
        // The model must have at least one template, as front() on an empty vector is undefined.
        // Examples, text and locale are the same in every copy.
        reference::PhraseTemplate t = model.templates.front();
        // With limits of 3 phrases and 2 users this gives phrases 1, 2 and 3, each with users 1
        // and 2.
        t.phraseId = kBuiltinPhraseId + i;
        t.users.clear();
        for (uint32_t u = 0; u < limits.users; ++u) t.users.push_back(kBuiltinUser + u);
        t.recognitionModes = RECOGNITION_MODE_VOICE_TRIGGER | RECOGNITION_MODE_USER_IDENTIFICATION;
        wide.templates.push_back(std::move(t));
    }
    return wide;
}

// A model of one silent template: valid in the reference format, though it matches nothing.
reference::ReferenceModel silentModel(bool phrase) {
    reference::ReferenceModel model;
    model.kind = phrase ? reference::ModelKind::kKeyPhrase : reference::ModelKind::kGeneric;
    reference::PhraseTemplate t;
    // A generic model has no phrase to name, so its template gets id 0 and, below, no users,
    // locale or text.
    t.phraseId = phrase ? kBuiltinPhraseId : 0;
    t.recognitionModes = phrase ? RECOGNITION_MODE_VOICE_TRIGGER : RECOGNITION_MODE_GENERIC_TRIGGER;
    t.defaultConfidence = kBuiltinConfidence;
    if (phrase) {
        t.users = {kBuiltinUser};
        t.locale = kBuiltinLocale;
        t.text = kBuiltinPhraseText;
    }
    reference::FeatureMatrix silence;
    // The width comes from the template's own feature kind, so the matrix agrees with the template
    // that holds it: values has kSilentFrames rows of dims numbers, logEnergy one number a frame.
    silence.dims = reference::featureDims(t.featureKind);
    silence.values.assign(kSilentFrames * silence.dims, 0.0f);
    silence.logEnergy.assign(kSilentFrames, 0.0f);
    t.examples.push_back(std::move(silence));
    model.templates.push_back(std::move(t));
    return model;
}

// Gives a model in any case: enrolled from the samples when that works, otherwise the silent one.
// The enrollment error is dropped, so a caller cannot tell from the result which of the two it
// got.
reference::ReferenceModel enrolledOrSilent(const std::vector<std::string>& samples, bool phrase) {
    std::vector<tool::PhraseArgument> phrases;
    if (phrase) {
        phrases.push_back({kBuiltinPhraseId, kBuiltinPhraseText, kBuiltinLocale, {kBuiltinUser}});
    }
    reference::ReferenceModel model;
    std::string error;
    // Without samples enrollment is not tried. When it fails, whatever it left in model is
    // abandoned and silentModel builds a new one.
    if (!samples.empty() &&
        tool::enrollModel(samples, phrases, kBuiltinConfidence, &model, &error)) {
        return model;
    }
    return silentModel(phrase);
}

std::string notABlock(const std::string& path, const std::string& why) {
    return path + " is neither a reference model nor a legacy sound model block (" + why + ")";
}

// A raw legacy block: the record's own offsets must describe the file.
bool readRawBlock(const std::string& path, std::vector<uint8_t> bytes, ModelBlock* block,
                  std::string* error) {
    struct sound_trigger_sound_model common;
    // Has to come before the memcpy below, which reads a full common record from the front of the
    // file.
    if (bytes.size() < sizeof common) {
        *error =
            notABlock(path, tool::counted(bytes.size(), "byte") + " is shorter than the record");
        return false;
    }
    std::memcpy(&common, bytes.data(), sizeof common);
    // The type is the record's first field. Taken as a plain integer, it can be compared and
    // printed whatever value the file holds.
    int32_t type = 0;
    std::memcpy(&type, bytes.data(), sizeof type);
    // Any type other than the key-phrase one is measured against the plain record.
    const size_t recordSize = type == SOUND_MODEL_TYPE_KEYPHRASE
                                  ? sizeof(struct sound_trigger_phrase_sound_model)
                                  : sizeof(struct sound_trigger_sound_model);
    // Added in 64 bits, so large fields cannot wrap round to a matching size: offset 0xffffffff
    // and size 2 give 0x100000001, not 1.
    const uint64_t end = uint64_t{common.data_offset} + common.data_size;
    // data_offset may lie beyond the record, leaving a gap before the data, but the data must end
    // exactly at the end of the file, with no bytes missing or left over.
    if (bytes.size() < recordSize || common.data_offset < recordSize || end != bytes.size()) {
        *error = notABlock(path, "type " + std::to_string(type) + ", data_offset " +
                                     std::to_string(common.data_offset) + ", data_size " +
                                     std::to_string(common.data_size) + " do not describe its " +
                                     tool::counted(bytes.size(), "byte"));
        return false;
    }
    // *block is written only from here on, so a refused file leaves the caller's block as it was.
    block->bytes = std::move(bytes);
    block->isPhrase = type == SOUND_MODEL_TYPE_KEYPHRASE;
    block->source = path;
    return true;
}

}  // namespace

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header is what lets other files link to this one.
const uint32_t kExtraConfidence = reference::kDefaultConfidence;

// The pointer leads into this object, so it holds only as long as the object lives and the chosen
// optional is not reset.
const ModelBlock* CheckModels::any() const {
    if (phrase) return &*phrase;
    if (generic) return &*generic;
    return nullptr;
}

// A device that reports 0 still gets 1, and one that reports more than the record holds gets the
// record's maximum: 0 and 25 become 1 and 10.
PhraseLimits phraseLimits(uint32_t maxKeyPhrases, uint32_t maxUsers) {
    PhraseLimits limits;
    limits.phrases = std::clamp<uint32_t>(maxKeyPhrases, 1, SOUND_TRIGGER_MAX_PHRASES);
    limits.users = std::clamp<uint32_t>(maxUsers, 1, SOUND_TRIGGER_MAX_USERS);
    return limits;
}

CheckModels builtinModels(const std::string& dataDir) {
    std::vector<std::string> samples = tool::bundledEnrollSamples(dataDir);
    CheckModels models;
    // Kept as a model beside its block because fitToLimits has to copy templates, which it could
    // not take from the encoded bytes without decoding them.
    auto phrase = std::make_shared<reference::ReferenceModel>(enrolledOrSilent(samples, true));
    models.phrase = blockOf(*phrase, kBuiltinPhraseSource);
    models.builtinPhrase = phrase;
    models.generic = blockOf(enrolledOrSilent(samples, false), "the built-in generic model");
    return models;
}

void fitToLimits(const PhraseLimits& limits, CheckModels* models) {
    // Recorded before the early return below, so the limits are known even when no wide model is
    // made.
    models->limits = limits;
    models->limitsKnown = true;
    // The source is compared as well, so putting a block of another source into phrase is enough
    // to prevent widening, even while builtinPhrase is still set.
    const bool builtin =
        models->builtinPhrase && models->phrase && models->phrase->source == kBuiltinPhraseSource;
    if (!builtin || (limits.phrases == 1 && limits.users == 1)) return;
    models->widePhrase = blockOf(widened(*models->builtinPhrase, limits),
                                 std::string(kBuiltinPhraseSource) + " widened to " +
                                     tool::counted(limits.phrases, "phrase") + " of " +
                                     tool::counted(limits.users, "user") + " each");
}

ModelBlock blockOfRequest(const tool::ModelRequest& request, const std::string& source) {
    // The request carries its data in one of two models by kind; the phrases for the record come
    // from request.model in both cases.
    const auto& data = request.isPhrase ? request.phraseModel.common.data : request.soundModel.data;
    return blockOf(request.model.templates, request.isPhrase,
                   std::vector<uint8_t>(data.begin(), data.end()), source);
}

uint32_t phraseCount(const ModelBlock& model) {
    return model.isPhrase ? phraseRecord(model).num_phrases : 0;
}

bool hasPhrase(const ModelBlock& model, uint32_t id, const uint32_t* user) {
    if (!model.isPhrase) return true;
    const struct sound_trigger_phrase_sound_model record = phraseRecord(model);
    for (uint32_t i = 0; i < record.num_phrases; ++i) {
        const struct sound_trigger_phrase& phrase = record.phrases[i];
        // The first phrase with the id decides. If two phrases share an id, the users of the
        // second are not searched.
        if (phrase.id != id) continue;
        if (user == nullptr) return true;
        // Searches just the first num_users entries; the slots behind them are unused and could
        // match by chance.
        return std::find(phrase.users, phrase.users + phrase.num_users, *user) !=
               phrase.users + phrase.num_users;
    }
    return false;
}

// Gives an empty string for a generic block, since phraseRecord then reports no phrases.
std::string phraseIds(const ModelBlock& model) {
    const struct sound_trigger_phrase_sound_model record = phraseRecord(model);
    std::string ids;
    for (uint32_t i = 0; i < record.num_phrases; ++i) {
        if (!ids.empty()) ids += ", ";
        ids += std::to_string(record.phrases[i].id);
    }
    return ids;
}

bool readModelArgument(const std::string& path, ModelBlock* block, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!tool::readModelFile(path, &bytes, error)) return false;
    // The signature settles the format. A file that has it but does not decode is reported as an
    // invalid reference model and is not tried as a raw block.
    if (!tool::hasReferenceSignature(bytes)) {
        return readRawBlock(path, std::move(bytes), block, error);
    }
    reference::ReferenceModel model;
    std::string why;
    if (!reference::decodeModel(bytes.data(), bytes.size(), &model, &why)) {
        *error = path + " is not a valid reference model: " + why;
        return false;
    }
    *block = blockOf(model, path);
    return true;
}

std::vector<uint8_t> recognitionConfigBlock() {
    struct sound_trigger_recognition_config config = {};
    // Set to the record's size even though there is no data, so the offset points at the end of
    // the block.
    config.data_offset = sizeof config;
    config.data_size = 0;
    std::vector<uint8_t> bytes;
    putRecord(config, &bytes);
    return bytes;
}

// Asking for more than the model has is allowed. For a model of 3 phrases with 2 users each,
// phrases 2 and users 5 give two extras with two levels each; a generic block gives none.
std::vector<uint8_t> phraseConfigBlock(const ModelBlock& model, uint32_t phrases, uint32_t users) {
    const struct sound_trigger_phrase_sound_model record = phraseRecord(model);
    struct sound_trigger_recognition_config config = {};
    config.data_offset = sizeof config;
    config.num_phrases = std::min(phrases, record.num_phrases);
    for (uint32_t i = 0; i < config.num_phrases; ++i) {
        const struct sound_trigger_phrase& phrase = record.phrases[i];
        struct sound_trigger_phrase_recognition_extra& extra = config.phrases[i];
        extra.id = phrase.id;
        extra.recognition_modes = phrase.recognition_mode;
        extra.confidence_level = kExtraConfidence;
        // Capped by the phrase's own count, which phraseRecord has limited to
        // SOUND_TRIGGER_MAX_USERS, so the loop below reads and writes within both arrays.
        extra.num_levels = std::min(users, phrase.num_users);
        for (uint32_t u = 0; u < extra.num_levels; ++u) {
            extra.levels[u].user_id = phrase.users[u];
            extra.levels[u].level = kExtraConfidence;
        }
    }
    std::vector<uint8_t> bytes;
    putRecord(config, &bytes);
    return bytes;
}

}  // namespace check
}  // namespace earshot
