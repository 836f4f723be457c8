#include "modules/reference/features/PhoneClassifier.h"

#include <algorithm>
#include <cmath>

namespace earshot {
namespace reference {

namespace {

// out (outputs values) = bias + in (inputs values) times weights (inputs rows of outputs).
// Rows of inputs that are zero, as a rectifier leaves half of them, cost nothing.
void layer(const float* in, size_t inputs, const float* weights, const float* bias, size_t outputs,
           float* out) {
    std::copy(bias, bias + outputs, out);
    for (size_t i = 0; i < inputs; ++i) {
        const float v = in[i];
        if (v == 0.0f) continue;
        const float* row = weights + i * outputs;
        for (size_t j = 0; j < outputs; ++j) out[j] += v * row[j];
    }
}

void rectify(float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) values[i] = std::max(values[i], 0.0f);
}

}  // namespace

void classifyPhones(const float* const* window, float* out) {
    float input[kPhoneInputs];
    for (size_t f = 0; f < kPhoneWindow; ++f) {
        std::copy(window[f], window[f] + kFeatureDims, input + f * kFeatureDims);
    }
    float hidden1[kPhoneHidden], hidden2[kPhoneHidden];
    layer(input, kPhoneInputs, kPhoneWeights1, kPhoneBias1, kPhoneHidden, hidden1);
    rectify(hidden1, kPhoneHidden);
    layer(hidden1, kPhoneHidden, kPhoneWeights2, kPhoneBias2, kPhoneHidden, hidden2);
    rectify(hidden2, kPhoneHidden);
    layer(hidden2, kPhoneHidden, kPhoneWeights3, kPhoneBias3, kPhoneClasses, out);
    // Softmax, then square roots.
    const float top = *std::max_element(out, out + kPhoneClasses);
    float sum = 0.0f;
    for (size_t k = 0; k < kPhoneClasses; ++k) {
        out[k] = std::exp(out[k] - top);
        sum += out[k];
    }
    for (size_t k = 0; k < kPhoneClasses; ++k) out[k] = std::sqrt(out[k] / sum);
}

FeatureMatrix phoneFrames(const FeatureMatrix& normalised) {
    FeatureMatrix out;
    out.dims = kPhoneClasses;
    out.logEnergy = normalised.logEnergy;
    const size_t n = normalised.frames();
    out.values.resize(n * kPhoneClasses);
    const float* window[kPhoneWindow];
    for (size_t t = 0; t < n; ++t) {
        for (size_t c = 0; c < kPhoneWindow; ++c) {
            // Frame t - kPhoneContext + c, held within the matrix.
            size_t s = t + c < kPhoneContext ? 0 : std::min(t + c - kPhoneContext, n - 1);
            window[c] = normalised.frame(s);
        }
        classifyPhones(window, &out.values[t * kPhoneClasses]);
    }
    return out;
}

}  // namespace reference
}  // namespace earshot
