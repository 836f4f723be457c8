// earshot-phone-features: the normalised features of recordings, for training the phone
// classifier (bench/detection/train-phones).
//
//   earshot-phone-features WARP OUTDIR AUDIO...
//
// Writes OUTDIR/<name of AUDIO>.<WARP>.f32 for each recording: kFeatureDims float32 values a
// frame, as the reference device's feature extractor with that band warp gives them.

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/features/Features.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace earshot {
namespace reference {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: earshot-phone-features WARP OUTDIR AUDIO...\n";
        return kExitUsage;
    }
    char* end = nullptr;
    const float warp = std::strtof(argv[1], &end);
    if (*end != '\0' || !(warp > 0.5f && warp < 2.0f)) {
        std::cerr << "earshot-phone-features: warp \"" << argv[1] << "\" is not 0.5 to 2\n";
        return kExitUsage;
    }
    for (int a = 3; a < argc; ++a) {
        std::vector<float> samples;
        std::string error;
        if (!readAudioFile(argv[a], &samples, &error)) {
            std::cerr << "earshot-phone-features: " << argv[a] << ": " << error << "\n";
            return kExitFailure;
        }
        FeatureExtractor extractor(warp);
        FeatureMatrix frames;
        extractor.push(samples.data(), samples.size(), &frames);
        extractor.flush(&frames);
        const std::string out =
            std::string(argv[2]) + "/" + baseName(argv[a]) + "." + argv[1] + ".f32";
        std::ofstream file(out, std::ios::binary);
        for (size_t i = 0; i < frames.frames(); ++i) {
            file.write(reinterpret_cast<const char*>(frames.frame(i)),
                       static_cast<std::streamsize>(kFeatureDims * sizeof(float)));
        }
        if (!file.flush()) {
            std::cerr << "earshot-phone-features: cannot write " << out << "\n";
            return kExitFailure;
        }
    }
    return 0;
}

}  // namespace
}  // namespace reference
}  // namespace earshot

int main(int argc, char** argv) { return earshot::reference::run(argc, argv); }
