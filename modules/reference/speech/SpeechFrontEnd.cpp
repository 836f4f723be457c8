#include "modules/reference/speech/SpeechFrontEnd.h"

#include <cstdlib>
#include <sstream>

namespace earshot {
namespace reference {

namespace {

bool readInt(const std::string& text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return false;
    *value = static_cast<int>(v);
    return true;
}

bool applyItem(const std::string& item, SpeechFrontEndSettings* s) {
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (!name.empty() && name[0] == '-') {
        if (value.empty()) return false;
        s->recogniserOptions.emplace_back(name, value);
        return true;
    }
    if (item == "none") {
        *s = SpeechFrontEndSettings();
        s->speex = false;
        return true;
    }
    if (item == "nospeex")
        s->speex = false;
    else if (item == "speex-agc")
        s->speexSettings.gainControl = true;
    else if (item == "speex-dereverb")
        s->speexSettings.dereverb = true;
    else if (item == "hpf")
        s->webrtc.highPass = true;
    else if (item == "agc")
        s->webrtc.gainControl = true;
    else if (name == "speex") {
        s->speex = true;
        return readInt(value, &s->speexSettings.maxAttenuationDb);
    } else if (name == "webrtc") {
        return readInt(value, &s->webrtc.noiseLevel) && s->webrtc.noiseLevel >= 0 &&
               s->webrtc.noiseLevel <= 3;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool SpeechFrontEndSettings::processes() const {
    return speex || webrtc.noiseLevel >= 0 || webrtc.highPass || webrtc.gainControl;
}

bool parseSpeechFrontEnd(const std::string& text, SpeechFrontEndSettings* settings,
                         std::string* error) {
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty()) continue;
        if (!applyItem(item, settings)) {
            *error = "front-end setting \"" + item + "\" is not understood";
            return false;
        }
    }
    return true;
}

SpeechFrontEnd::SpeechFrontEnd(const SpeechFrontEndSettings& settings) {
    const WebRtcSettings& w = settings.webrtc;
    if (w.noiseLevel >= 0 || w.highPass || w.gainControl) {
        mWebRtc = std::make_unique<WebRtcProcessor>(w);
    }
    if (settings.speex) mSpeex = std::make_unique<NoiseSuppressor>(settings.speexSettings);
}

void SpeechFrontEnd::process(float* block) {
    if (mWebRtc) mWebRtc->process(block);
    if (mSpeex) mSpeex->process(block);
}

}  // namespace reference
}  // namespace earshot
