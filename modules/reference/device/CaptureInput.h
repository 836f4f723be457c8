// CaptureInput: one input the reference device listens to (its default input, or a stream a
// recognition's capture handle names), and how far detection has come in it.
//
// The device owns every CaptureInput; recognitions refer to theirs while they run. The parts
// marked "device lock" are guarded by the device's lock; the rest belongs to the input's
// processing thread, which is the only thread that runs detection on it.
#ifndef EARSHOT_MODULES_REFERENCE_DEVICE_CAPTURE_INPUT_H
#define EARSHOT_MODULES_REFERENCE_DEVICE_CAPTURE_INPUT_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modules/reference/features/Features.h"
#include "modules/reference/input/LiveBuffer.h"
#include "modules/reference/input/Source.h"

namespace earshot {
namespace reference {

// The features of an input heard one way, with noise suppression or without, and where its
// frames lie in the input; with values kNone, only its frames' timing, for recognitions that
// hear no phrase by its examples. Processing thread only.
struct FeatureStream {
    FeatureStream(bool suppress, FrameValues kept, uint64_t first)
        : extractor(1.0f, suppress, kept),
          suppressNoise(suppress),
          values(kept),
          firstFrame(first) {}

    FeatureExtractor extractor;
    bool suppressNoise;
    FrameValues values;
    uint64_t firstFrame;        // Index of the extractor's first frame in the input.
    uint64_t framesPushed = 0;  // Frames the extractor has made since it started.
};

struct CaptureInput {
    using Clock = std::chrono::steady_clock;

    std::string key;  // Tells inputs apart: "default", or the stream's device and inode.
    // Tells this input from every other the device opens, before or after it, whatever its key:
    // a recording replayed or a capture device opened again is another input. Set before the
    // input is shared, from 1 up.
    uint64_t serial = 0;
    std::string name;
    // Exactly one of the two: a source that waits to be read (a file), read by the processing
    // thread itself, or a live one with its own reader.
    std::unique_ptr<Source> file;
    std::unique_ptr<LiveBuffer> live;
    bool closeWhenIdle = false;
    bool paced = false;  // A file read in real time.
    int clientFd = -1;   // The capture handle it was opened from; -1 for the default input.

    // Processing thread only.
    // The features most recognitions hear, through the noise suppressor, from the first block
    // processed (or the first after a gap) on; and those of the recognitions started without
    // it, made only while one of them runs (null otherwise).
    std::unique_ptr<FeatureStream> features;
    std::unique_ptr<FeatureStream> plain;
    uint64_t nextSample = 0;  // Position of the next sample detection expects.
    // When recent blocks were read: (position after the block, time), oldest first.
    std::deque<std::pair<uint64_t, Clock::time_point>> arrivals;
    // For the trace only: the level of each whole 10 ms of input from frame levelsFrom on that
    // has not been traced yet, and the samples of the 10 ms under way.
    std::deque<float> levels;
    uint64_t levelsFrom = 0;
    std::vector<float> hopSamples;
    uint64_t unreportedDrops = 0;
    Clock::time_point lastDropReport{};

    // Device lock.
    std::thread processor;
    bool processing = false;
    Clock::time_point idleSince{};  // When the last recognition on it ended; zero while one runs.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DEVICE_CAPTURE_INPUT_H
