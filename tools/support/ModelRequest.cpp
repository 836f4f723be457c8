/*
 * Turns model bytes into the structures a load call takes, and a confidence level into a
 * recognition configuration. Both ways in settle request->model first, by decoding a reference
 * model or by making templates from the phrase arguments; fillRequest then derives the load
 * structures from that model and the bytes. makeRecognitionConfig reads the same templates, so a
 * request has to be built before it is configured, and its extras then carry the ids and users
 * that were loaded.
 */
#include "tools/support/ModelRequest.h"

#include <hardware/sound_trigger.h>

#include <functional>

#include "tools/support/ModelFile.h"

namespace earshot {
namespace tool {

using ::android::hardware::hidl_vec;
using ::android::hardware::audio::common::V2_0::Uuid;
using ::android::hardware::soundtrigger::V2_0::ConfidenceLevel;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;

namespace {

// A uuid derived from the model's bytes, so that the same model always has the same one.
Uuid uuidOf(const std::vector<uint8_t>& bytes, uint32_t salt) {
    std::string text(bytes.begin(), bytes.end());
    uint64_t h =
        std::hash<std::string>()(text) ^ (static_cast<uint64_t>(salt) * 0x9e3779b97f4a7c15ull);
    Uuid uuid{};
    uuid.timeLow = static_cast<uint32_t>(h);
    uuid.timeMid = static_cast<uint16_t>(h >> 32);
    // The top digit is the uuid version, 4, with 12 hash bits below it: if bits 48 to 63 of h are
    // 0xabcd, this gives 0x4bcd.
    uuid.versionAndTimeHigh = static_cast<uint16_t>(0x4000 | ((h >> 48) & 0x0fff));
    // The salt itself goes in here, so salts 1 and 2 give 0x8001 and 0x8002 and a model's two
    // uuids differ whatever the hash is.
    uuid.variantAndClockSeqHigh = static_cast<uint16_t>(0x8000 | (salt & 0x3fff));
    // The node repeats the low 48 bits of h, lowest byte first, the same bits that fill timeLow
    // and timeMid.
    for (size_t i = 0; i < 6; ++i) uuid.node[i] = static_cast<uint8_t>(h >> (8 * i));
    return uuid;
}

// Fills the request from request->model's templates and the bytes, which become the data.
void fillRequest(const std::vector<uint8_t>& bytes, ModelRequest* request) {
    request->isPhrase = request->model.kind == reference::ModelKind::kKeyPhrase;
    // A phrase model embeds the plain model as its common part, so one reference serves both kinds
    // below. The structure not chosen is left as it was.
    ISoundTriggerHw::SoundModel& common =
        request->isPhrase ? request->phraseModel.common : request->soundModel;
    common.type = request->isPhrase ? SoundModelType::KEYPHRASE : SoundModelType::GENERIC;
    common.uuid = uuidOf(bytes, 1);
    common.vendorUuid = uuidOf(bytes, 2);
    common.data = std::vector<uint8_t>(bytes);
    if (!request->isPhrase) return;

    // hidl_vec has no push_back, so the phrases are gathered here in template order and assigned
    // in one step.
    std::vector<ISoundTriggerHw::Phrase> phrases;
    for (const auto& t : request->model.templates) {
        ISoundTriggerHw::Phrase phrase{};
        phrase.id = t.phraseId;
        phrase.recognitionModes = t.recognitionModes;
        phrase.users = t.users;
        phrase.locale = t.locale;
        phrase.text = t.text;
        phrases.push_back(std::move(phrase));
    }
    request->phraseModel.phrases = phrases;
}

}  // namespace

bool makeModelRequest(const std::vector<uint8_t>& bytes, ModelRequest* request,
                      std::string* error) {
    // The signature is tested before decoding so that data of another kind gets the hint about the
    // options, while a model that has the signature but fails to decode is called damaged.
    if (!hasReferenceSignature(bytes)) {
        *error =
            "not a reference model (for a device's own model data use --model-data and --kind)";
        return false;
    }
    std::string why;
    // Decoding writes straight into request->model. On failure fillRequest is not reached, so the
    // request is not ready to load.
    if (!reference::decodeModel(bytes.data(), bytes.size(), &request->model, &why)) {
        *error = "damaged reference model: " + why;
        return false;
    }
    fillRequest(bytes, request);
    return true;
}

bool readModelRequest(const std::string& path, ModelRequest* request, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!readModelFile(path, &bytes, error)) return false;
    // makeModelRequest sees only bytes, so the path is put in front of its message here;
    // readModelFile's own error is passed on unchanged.
    if (makeModelRequest(bytes, request, error)) return true;
    *error = path + ": " + *error;
    return false;
}

bool makeVendorModelRequest(const std::vector<uint8_t>& bytes, SoundModelType type,
                            const std::vector<PhraseArgument>& phrases, ModelRequest* request,
                            std::string* error) {
    const bool isPhrase = type == SoundModelType::KEYPHRASE;
    // Both mismatches of kind and phrases are refused before request is touched, so a false return
    // leaves it as it was.
    if (isPhrase && phrases.empty()) {
        *error = "a key-phrase model needs at least one --phrase";
        return false;
    }
    if (!isPhrase && !phrases.empty()) {
        *error = "a generic model takes no --phrase";
        return false;
    }
    reference::ReferenceModel& model = request->model;
    model.kind = isPhrase ? reference::ModelKind::kKeyPhrase : reference::ModelKind::kGeneric;
    model.templates.clear();
    // A generic model has no phrases and the loop below adds nothing, so this one template is what
    // lets makeRecognitionConfig still produce an extra to carry the confidence.
    if (!isPhrase) {
        reference::PhraseTemplate t;
        t.recognitionModes = RECOGNITION_MODE_GENERIC_TRIGGER;
        model.templates.push_back(std::move(t));
    }
    for (const PhraseArgument& p : phrases) {
        reference::PhraseTemplate t;
        t.phraseId = p.id;
        t.recognitionModes = phraseRecognitionModes(p);
        t.users = p.users;
        t.locale = p.locale;
        t.text = p.text;
        model.templates.push_back(std::move(t));
    }
    // Has to come last, since it reads the kind and templates set above. The bytes themselves are
    // not decoded.
    fillRequest(bytes, request);
    return true;
}

ISoundTriggerHw::RecognitionConfig makeRecognitionConfig(const ModelRequest& request,
                                                         std::optional<uint32_t> confidence) {
    ISoundTriggerHw::RecognitionConfig config{};
    // A level of 0 still counts as asked for and builds extras; only an empty optional leaves the
    // phrases out.
    if (!confidence) return config;
    std::vector<PhraseRecognitionExtra> extras;
    for (const auto& t : request.model.templates) {
        PhraseRecognitionExtra extra{};
        extra.id = t.phraseId;
        extra.recognitionModes = t.recognitionModes;
        extra.confidenceLevel = *confidence;
        std::vector<ConfidenceLevel> levels;
        // With users 3 and 7 and confidence 60 the levels are {3, 60} and {7, 60}. A template
        // without users gets an empty list and keeps just the phrase's own level.
        for (uint32_t user : t.users) levels.push_back({user, *confidence});
        extra.levels = levels;
        extras.push_back(std::move(extra));
    }
    config.phrases = extras;
    return config;
}

}  // namespace tool
}  // namespace earshot
