/*
 * Moves audio from a Source to one consumer through a bounded queue filled by a reader thread.
 * readLoop sleeps until setListening wakes it, then reads into mAssembly, accounts for losses and
 * has queueBlocks cut the samples into blocks that pop hands out. mLock guards the queue, flags
 * and drop count, while mAssembly and mNextPosition belong to the reader and need no lock.
 * mChanged serves every kind of change, so each waiter tests its own condition again.
 */
#include "modules/reference/input/LiveBuffer.h"

namespace earshot {
namespace reference {

namespace {

// How long the reader waits on the source, or for the consumer, before it looks again at
// whether it should stop; it bounds how long destruction takes.
constexpr auto kPoll = std::chrono::milliseconds(20);
// How often a source that is not being read is asked whether it has ended.
constexpr auto kIdleCheck = std::chrono::milliseconds(100);

}  // namespace

// mReader is declared last in the class and so starts last, once every member readLoop uses has
// been constructed.
LiveBuffer::LiveBuffer(std::unique_ptr<Source> source, size_t capacityBlocks, bool lossless)
    : mSource(std::move(source)),
      mName(mSource->name()),
      mCapacity(capacityBlocks),
      mLossless(lossless),
      mReader(&LiveBuffer::readLoop, this) {}

LiveBuffer::~LiveBuffer() {
    {
        android::Mutex::Autolock lock(mLock);
        mStopping = true;
    }
    mChanged.notify_all();
    mReader.join();
}

void LiveBuffer::readLoop() {
    while (true) {
        {
            android::Mutex::Autolock lock(mLock);
            while (!mListening && !mStopping) {
                if (mChanged.wait_for(mLock, kIdleCheck) == std::cv_status::timeout &&
                    !mListening && mSource->exhausted()) {
                    mEnded = true;
                    mChanged.notify_all();
                    return;
                }
            }
            if (mStopping) return;
        }
        // Read without mLock, so pop and the other calls are not held up while the source waits.
        ReadStatus status = mSource->read(kBlockSamples, kPoll, &mAssembly);
        // Loss comes before the new samples are queued normally, because the source reports it as
        // lying after everything read so far.
        if (!noteLoss(mSource->takeLostSamples())) break;
        if (status == ReadStatus::kIdle) continue;
        bool end = status == ReadStatus::kEnd;
        if (!queueBlocks(end) || end) break;
    }
    android::Mutex::Autolock lock(mLock);
    mEnded = true;
    mChanged.notify_all();
}

bool LiveBuffer::noteLoss(uint64_t samples) {
    if (samples == 0) return true;
    // The samples read before the loss go out as they are, so that the next block's position
    // says where the gap ends.
    if (!queueBlocks(true)) return false;
    // For example, 100 samples waiting at position 640 go out as a short block, leaving 740; with
    // 500 lost, the next block starts at 1240.
    mNextPosition += samples;
    android::Mutex::Autolock lock(mLock);
    mDroppedSamples += samples;
    return true;
}

bool LiveBuffer::queueBlocks(bool flushPartial) {
    const auto arrival = std::chrono::steady_clock::now();
    size_t offset = 0;
    while (mAssembly.size() - offset >= kBlockSamples ||
           (flushPartial && offset < mAssembly.size())) {
        size_t n = std::min(kBlockSamples, mAssembly.size() - offset);
        AudioBlock block;
        block.position = mNextPosition;
        block.arrival = arrival;
        block.samples.assign(mAssembly.begin() + static_cast<long>(offset),
                             mAssembly.begin() + static_cast<long>(offset + n));
        offset += n;
        mNextPosition += n;
        android::Mutex::Autolock lock(mLock);
        // wait_for releases mLock while it sleeps, which lets pop make room.
        if (mLossless) {
            while (mBlocks.size() >= mCapacity && !mStopping) mChanged.wait_for(mLock, kPoll);
            if (mStopping) return false;
        } else if (mBlocks.size() >= mCapacity) {
            mDroppedSamples += mBlocks.front().samples.size();
            mBlocks.pop_front();
        }
        mBlocks.push_back(std::move(block));
        mChanged.notify_all();
    }
    // Unless flushing, fewer than kBlockSamples samples stay behind to begin the next block.
    mAssembly.erase(mAssembly.begin(), mAssembly.begin() + static_cast<long>(offset));
    return true;
}

LiveBuffer::Next LiveBuffer::pop(std::chrono::milliseconds wait, AudioBlock* block) {
    android::Mutex::Autolock lock(mLock);
    auto ready = [this]() REQUIRES(mLock) { return !mBlocks.empty() || mEnded; };
    // A single wait, not a loop: a notify for another change can end it early with kIdle, so
    // callers should just call again.
    if (!ready()) mChanged.wait_for(mLock, wait);
    if (!mBlocks.empty()) {
        *block = std::move(mBlocks.front());
        mBlocks.pop_front();
        mChanged.notify_all();
        return Next::kBlock;
    }
    return mEnded ? Next::kEnd : Next::kIdle;
}

void LiveBuffer::setListening(bool listening) {
    {
        android::Mutex::Autolock lock(mLock);
        mListening = listening;
    }
    mChanged.notify_all();
}

uint64_t LiveBuffer::takeDroppedFrames() {
    android::Mutex::Autolock lock(mLock);
    // The remainder is kept for the next call: 400 dropped samples give 2 frames and leave 80.
    uint64_t frames = mDroppedSamples / kDropFrameSamples;
    mDroppedSamples -= frames * kDropFrameSamples;
    return frames;
}

bool LiveBuffer::ended() {
    android::Mutex::Autolock lock(mLock);
    return mEnded;
}

bool LiveBuffer::drained() {
    android::Mutex::Autolock lock(mLock);
    return mEnded && mBlocks.empty();
}

}  // namespace reference
}  // namespace earshot
