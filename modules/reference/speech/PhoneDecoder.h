// PhoneDecoder: hears a recording as a sequence of phones, of any words or none, through the
// speech model's acoustic model and its phone language model, so that enrolment can learn how a
// word the pronouncing dictionary lacks is said. One decoder is used by one thread at a time;
// decoders are independent of each other.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_PHONE_DECODER_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_PHONE_DECODER_H

#include <memory>
#include <string>
#include <vector>

#include "modules/reference/speech/SpeechModel.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace earshot {
namespace reference {

class PhoneDecoder {
  public:
    // Null, with *error, when the acoustic model or the phone model cannot be read. Takes some
    // tens of milliseconds.
    static std::unique_ptr<PhoneDecoder> create(const SpeechModelPaths& paths, std::string* error);
    ~PhoneDecoder();
    PhoneDecoder(const PhoneDecoder&) = delete;
    PhoneDecoder& operator=(const PhoneDecoder&) = delete;

    // The phones heard in a whole recording of 16 kHz samples (-1 to 1), in the dictionary's
    // phone names, without silences and noises; heard through the device's noise suppressor, as
    // the phrase spotter hears. False with *error when the recogniser fails; an empty *phones
    // when it heard no speech.
    bool decode(const std::vector<float>& samples, std::vector<std::string>* phones,
                std::string* error);

  private:
    PhoneDecoder() = default;

    struct cmd_ln_s* mConfig = nullptr;
    struct ps_decoder_s* mDecoder = nullptr;
    bool mDecoded = false;  // Whether an utterance was decoded, whose phones the search holds.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_PHONE_DECODER_H
