/*
 * Builds what the service needs to load and start a reference model. Bytes, from readModelFile or
 * straight from the encoder, go to makeModelRequest, which decodes them and fills either the
 * phrase model or the generic one. makeRecognitionConfig later reads the decoded templates kept in
 * the request, so it must be given a request that was built successfully.
 */
#include "ModelRequest.h"

#include <fstream>
#include <functional>
#include <iterator>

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
    // The salt keeps a model's two ids apart: 1 and 2 end up as 0x8001 and 0x8002 in the clock
    // field, whatever the hash is.
    std::string text(bytes.begin(), bytes.end());
    uint64_t h =
        std::hash<std::string>()(text) ^ (static_cast<uint64_t>(salt) * 0x9e3779b97f4a7c15ull);
    Uuid uuid{};
    uuid.timeLow = static_cast<uint32_t>(h);
    uuid.timeMid = static_cast<uint16_t>(h >> 32);
    // The top four bits are fixed to 4, the version of a random UUID, and twelve hash bits follow:
    // 0xabcd becomes 0x4bcd. The next line sets the variant bits in the same way.
    uuid.versionAndTimeHigh = static_cast<uint16_t>(0x4000 | ((h >> 48) & 0x0fff));
    uuid.variantAndClockSeqHigh = static_cast<uint16_t>(0x8000 | (salt & 0x3fff));
    for (size_t i = 0; i < 6; ++i) uuid.node[i] = static_cast<uint8_t>(h >> (8 * i));
    return uuid;
}

}  // namespace

// Does not look at the content: an empty file gives an empty vector, and judging the bytes is left
// to makeModelRequest.
bool readModelFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open model file " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot read model file " + path;
        return false;
    }
    return true;
}

bool makeModelRequest(const std::vector<uint8_t>& bytes, ModelRequest* request,
                      std::string* error) {
    std::string why;
    if (!reference::decodeModel(bytes.data(), bytes.size(), &request->model, &why)) {
        *error = "not a reference model: " + why;
        return false;
    }
    request->isPhrase = request->model.kind == reference::ModelKind::kKeyPhrase;
    // A reference, not a copy, so the assignments below land in whichever of the two models will
    // be loaded.
    ISoundTriggerHw::SoundModel& common =
        request->isPhrase ? request->phraseModel.common : request->soundModel;
    common.type = request->isPhrase ? SoundModelType::KEYPHRASE : SoundModelType::GENERIC;
    common.uuid = uuidOf(bytes, 1);
    common.vendorUuid = uuidOf(bytes, 2);
    common.data = std::vector<uint8_t>(bytes);
    if (!request->isPhrase) return true;

    // Phrases keep the order of the templates, with ids, modes and users taken over unchanged.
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
    return true;
}

ISoundTriggerHw::RecognitionConfig makeRecognitionConfig(const ModelRequest& request,
                                                         std::optional<uint32_t> confidence) {
    ISoundTriggerHw::RecognitionConfig config{};
    if (!confidence) return config;
    std::vector<PhraseRecognitionExtra> extras;
    for (const auto& t : request.model.templates) {
        PhraseRecognitionExtra extra{};
        extra.id = t.phraseId;
        extra.recognitionModes = t.recognitionModes;
        extra.confidenceLevel = *confidence;
        std::vector<ConfidenceLevel> levels;
        // Users 1 and 2 with a confidence of 70 become the levels {1, 70} and {2, 70}.
        for (uint32_t user : t.users) levels.push_back({user, *confidence});
        extra.levels = levels;
        extras.push_back(std::move(extra));
    }
    config.phrases = extras;
    return config;
}

}  // namespace tool
}  // namespace earshot
