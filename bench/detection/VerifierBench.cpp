// What weighing a detection again costs the speech route: the phrase verifier over the sound a
// spotter hands it for one "hello computer" (1.6 s: the phrase, half a second before it and a
// tenth after), in processor time. The spotter does this on the stream's thread before it reports, so it adds to the
// detection's latency too.
//
//   earshot-verifier-bench [--benchmark_repetitions=N ...]
//
// The speech model is the environment's (SpeechModel.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/speech/PhraseVerifier.h"
#include "modules/reference/speech/Recogniser.h"
#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace reference {
namespace {

// The phrase is said from about 2.1 s to 3.0 s into the recording.
constexpr double kFromSeconds = 1.6;
constexpr double kToSeconds = 3.2;

void VerifierCheck(benchmark::State& state) {
    std::vector<float> samples;
    std::string error;
    if (!readAudioFile(std::string(EARSHOT_REFERENCE_DATA_DIR) + "/speech/hello-computer.wav",
                       &samples, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<int16_t> pcm;
    const size_t from = static_cast<size_t>(kFromSeconds * kSampleRate);
    const size_t to = static_cast<size_t>(kToSeconds * kSampleRate);
    toRecogniserPcm(samples.data() + from, to - from, &pcm);
    const std::vector<RecogniserWord> words = {{"w0", "hello", "HH AH L OW"},
                                               {"w1", "computer", "K AH M P Y UW T ER"}};
    auto verifier = PhraseVerifier::create(speechModelPaths(), {}, words, {{"w0", "w1"}}, &error);
    if (!verifier) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        PhraseCheck check;
        if (!verifier->check(0, pcm.data(), pcm.size(), &check)) {
            state.SkipWithError("the phrase was not aligned");
            break;
        }
        benchmark::DoNotOptimize(check.perPhone);
    }
}
BENCHMARK(VerifierCheck)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace reference
}  // namespace earshot

BENCHMARK_MAIN();
