// SampleRate: the one rate the reference device works at. Every input is converted to it, and
// every feature frame, template and position in a stream is counted in its samples.
#ifndef EARSHOT_MODULES_REFERENCE_AUDIO_SAMPLE_RATE_H
#define EARSHOT_MODULES_REFERENCE_AUDIO_SAMPLE_RATE_H

namespace earshot {
namespace reference {

// The rate every feature and position of the reference device is measured at.
constexpr int kSampleRate = 16000;

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_AUDIO_SAMPLE_RATE_H
