// LiveBuffer: reads a live source on a thread of its own into a bounded queue of fixed blocks,
// so that reading goes on while detection works.
//
// While the consumer listens, the reader takes audio as the source gives it. When the queue is
// full, it either waits for room (lossless: a stream's writer then waits in its pipe, and
// nothing is lost) or drops the oldest block and counts it (a capture device, which cannot be
// made to wait: its ring overruns, and the newest audio matters most). Audio the source itself
// lost (a capture device's own overruns) is counted too. While the consumer does not listen the
// source is not read at all: a stream's writer then waits in its pipe, and the next listen goes
// on where the last stopped.
//
// Memory is bounded by the capacity. Every block carries its position in the input (samples
// counted from the input's first, lost ones included) and when it was read.
//
// Threads: one consumer calls pop; setListening, takeDroppedFrames, ended and drained may be
// called from any thread. The destructor stops and joins the reader, also while it waits for
// room or for its source.
#ifndef EARSHOT_MODULES_REFERENCE_INPUT_LIVE_BUFFER_H
#define EARSHOT_MODULES_REFERENCE_INPUT_LIVE_BUFFER_H

#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "modules/reference/input/Source.h"

namespace earshot {
namespace reference {

struct AudioBlock {
    uint64_t position = 0;  // Of the first sample.
    std::chrono::steady_clock::time_point arrival;
    std::vector<float> samples;
};

class LiveBuffer {
  public:
    // Samples a block holds: 20 ms, two feature frames. Lost audio is counted in frames of
    // kDropFrameSamples.
    static constexpr size_t kBlockSamples = 320;
    static constexpr size_t kDropFrameSamples = 160;

    LiveBuffer(std::unique_ptr<Source> source, size_t capacityBlocks, bool lossless);
    ~LiveBuffer();
    LiveBuffer(const LiveBuffer&) = delete;
    LiveBuffer& operator=(const LiveBuffer&) = delete;

    enum class Next { kBlock, kIdle, kEnd };
    // The oldest block, waiting up to wait for one. kEnd once the source has ended and every
    // block before the end has been taken.
    Next pop(std::chrono::milliseconds wait, AudioBlock* block) EXCLUDES(mLock);

    void setListening(bool listening) EXCLUDES(mLock);
    // Frames lost since the last call: dropped from a full queue, or lost by the source.
    uint64_t takeDroppedFrames() EXCLUDES(mLock);
    // True once the source has ended (while listening, or found exhausted while not).
    bool ended() EXCLUDES(mLock);
    // True once the source has ended and every block read before its end has been taken.
    bool drained() EXCLUDES(mLock);
    const std::string& name() const { return mName; }

  private:
    void readLoop() EXCLUDES(mLock);
    // Counts samples the source lost and moves the next position past them; false when asked to
    // stop. Reader thread only.
    bool noteLoss(uint64_t samples) EXCLUDES(mLock);
    // Queues the whole blocks in mAssembly; false when asked to stop.
    bool queueBlocks(bool flushPartial) EXCLUDES(mLock);

    const std::unique_ptr<Source> mSource;  // Reader thread only.
    const std::string mName;
    const size_t mCapacity;
    const bool mLossless;
    std::vector<float> mAssembly;  // Reader thread only: samples not yet in a whole block.
    uint64_t mNextPosition = 0;    // Reader thread only.

    android::Mutex mLock;
    std::condition_variable_any mChanged;
    std::deque<AudioBlock> mBlocks GUARDED_BY(mLock);
    bool mListening GUARDED_BY(mLock) = false;
    bool mStopping GUARDED_BY(mLock) = false;
    bool mEnded GUARDED_BY(mLock) = false;
    uint64_t mDroppedSamples GUARDED_BY(mLock) = 0;
    std::thread mReader;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_INPUT_LIVE_BUFFER_H
