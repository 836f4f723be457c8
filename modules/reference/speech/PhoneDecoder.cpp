#include "modules/reference/speech/PhoneDecoder.h"

#include <pocketsphinx.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/features/NoiseSuppressor.h"
#include "modules/reference/speech/Recogniser.h"

namespace earshot {
namespace reference {

namespace {

constexpr char kSearch[] = "phones";
// Beams wide enough that the decoder keeps weak phones; the phone model weighs more than for
// words since it is all the decoder has to go by besides the sound.
constexpr char kBeam[] = "1e-20";
constexpr char kPhoneBeam[] = "1e-20";
constexpr char kLanguageWeight[] = "2.0";

// Silence and noises, which the decoder names "SIL" and "+NOISE+"-like, are no phones of a word.
bool isPhone(const std::string& unit) {
    if (unit.empty() || unit == "SIL") return false;
    for (unsigned char c : unit) {
        if (!std::isupper(c)) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<PhoneDecoder> PhoneDecoder::create(const SpeechModelPaths& paths,
                                                   std::string* error) {
    if (!acousticModelPresent(paths, error)) return nullptr;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(paths.phoneModel, ec)) {
        *error = "no phone model " + paths.phoneModel;
        return nullptr;
    }
    silenceRecogniserLog();
    std::unique_ptr<PhoneDecoder> decoder(new PhoneDecoder());
    decoder->mDecoder = makeRecogniser(paths,
                                       {{"-beam", kBeam},
                                        {"-pbeam", kPhoneBeam},
                                        {"-lw", kLanguageWeight},
                                        {"-allphone_ci", kContextFreePhones}},
                                       {}, &decoder->mConfig, error);
    if (decoder->mDecoder == nullptr) return nullptr;
    if (ps_set_allphone_file(decoder->mDecoder, kSearch, paths.phoneModel.c_str()) != 0 ||
        ps_set_search(decoder->mDecoder, kSearch) != 0) {
        *error = "cannot load the phone model " + paths.phoneModel;
        return nullptr;
    }
    return decoder;
}

PhoneDecoder::~PhoneDecoder() {
    if (mDecoder != nullptr && mDecoded) releasePhoneSearch(mDecoder, kSearch);
    freeRecogniser(&mDecoder, &mConfig);
}

bool PhoneDecoder::decode(const std::vector<float>& samples, std::vector<std::string>* phones,
                          std::string* error) {
    phones->clear();
    // The phrase spotter hears through the suppressor, so the phones are learned as it hears.
    // The decoder begins in silence; a recording cut close to its first word lost it without.
    std::vector<float> heard(kLeadingSilence, 0.0f);
    heard.insert(heard.end(), samples.begin(), samples.end());
    heard.resize(heard.size() / kSuppressorBlock * kSuppressorBlock);
    NoiseSuppressor suppressor;
    for (size_t i = 0; i < heard.size(); i += kSuppressorBlock) suppressor.process(&heard[i]);
    std::vector<int16_t> pcm;
    toRecogniserPcm(heard.data(), heard.size(), &pcm);
    if (ps_start_utt(mDecoder) < 0 ||
        ps_process_raw(mDecoder, pcm.data(), pcm.size(), FALSE, TRUE) < 0 ||
        ps_end_utt(mDecoder) < 0) {
        *error = "the phone decoder failed";
        return false;
    }
    mDecoded = true;
    const char* hypothesis = ps_get_hyp(mDecoder, nullptr);
    std::istringstream in(hypothesis != nullptr ? hypothesis : "");
    std::string unit;
    while (in >> unit) {
        if (isPhone(unit)) phones->push_back(unit);
    }
    return true;
}

}  // namespace reference
}  // namespace earshot
