/*
 * Turns a comma-separated text into front-end settings and runs audio blocks through the
 * suppressor they ask for. parseSpeechFrontEnd splits the text and hands each item to applyItem,
 * which edits the caller's settings directly, so a later item overrides an earlier one.
 * SpeechFrontEnd reads only the speex settings, once, at construction; the other settings are
 * merely carried.
 */
#include "modules/reference/speech/SpeechFrontEnd.h"

#include <cstdlib>
#include <sstream>

namespace earshot {
namespace reference {

namespace {

bool readInt(const std::string& text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the terminator for empty text too, which would pass as 0, hence the
    // separate test. Trailing characters, as in "12x", are refused.
    if (text.empty() || *end != '\0') return false;
    *value = static_cast<int>(v);
    return true;
}

bool applyItem(const std::string& item, SpeechFrontEndSettings* s) {
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    // Split at the first '=', so "-a=b=c" gives option "-a" the value "b=c".
    if (!name.empty() && name[0] == '-') {
        if (value.empty()) return false;
        s->recogniserOptions.emplace_back(name, value);
        return true;
    }
    // Discards everything earlier items set, verification and recogniser options included:
    // "verify,none" ends with kOff, "none,verify" with kWithSearch. The suppressor is on by
    // default, so it is switched off separately.
    if (item == "none") {
        *s = SpeechFrontEndSettings();
        s->speex = false;
        return true;
    }
    if (name == "speex") {
        s->speex = true;
        return readInt(value, &s->speexSettings.maxAttenuationDb);
    }
    if (item == "nospeex") {
        s->speex = false;
    } else if (item == "speex-agc") {
        s->speexSettings.gainControl = true;
    } else if (item == "speex-dereverb") {
        s->speexSettings.dereverb = true;
    } else if (item == "variants") {
        s->pronunciationVariants = true;
    } else if (item == "novariants") {
        s->pronunciationVariants = false;
    } else if (item == "verify") {
        s->verification = SpeechVerification::kWithSearch;
    } else if (item == "noverify") {
        s->verification = SpeechVerification::kOff;
    } else if (item == "verify-alone") {
        s->verification = SpeechVerification::kAlone;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool SpeechFrontEndSettings::processes() const { return speex; }

bool parseSpeechFrontEnd(const std::string& text, SpeechFrontEndSettings* settings,
                         std::string* error) {
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty()) continue;
        // Items before the refused one stay applied to *settings.
        if (!applyItem(item, settings)) {
            *error = "front-end setting \"" + item + "\" is not understood";
            return false;
        }
    }
    return true;
}

SpeechFrontEnd::SpeechFrontEnd(const SpeechFrontEndSettings& settings) {
    if (settings.speex) mSpeex = std::make_unique<NoiseSuppressor>(settings.speexSettings);
}

void SpeechFrontEnd::process(float* block) {
    if (mSpeex) mSpeex->process(block);
}

}  // namespace reference
}  // namespace earshot
