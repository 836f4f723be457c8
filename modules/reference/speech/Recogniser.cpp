#include "modules/reference/speech/Recogniser.h"

#include <err.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace earshot {
namespace reference {

void silenceRecogniserLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

void toRecogniserPcm(const float* samples, size_t count, std::vector<int16_t>* pcm) {
    pcm->resize(count);
    for (size_t i = 0; i < count; ++i) {
        float s = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
        (*pcm)[i] = static_cast<int16_t>(std::lround(s));
    }
}

}  // namespace reference
}  // namespace earshot
