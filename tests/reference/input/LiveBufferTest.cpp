#include "modules/reference/input/LiveBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace earshot {
namespace reference {
namespace {

// A live source that gives kBlocks blocks as fast as it is read, then ends.
class FloodSource : public Source {
  public:
    static constexpr size_t kBlocks = 1000;
    FloodSource() : Source("flood") {}

    ReadStatus read(size_t maxSamples, std::chrono::milliseconds,
                    std::vector<float>* out) override {
        if (mGiven == kBlocks) return ReadStatus::kEnd;
        // Each sample says which block it came from.
        out->insert(out->end(), maxSamples, static_cast<float>(mGiven++));
        return ReadStatus::kData;
    }
    bool live() const override { return true; }
    // Blocks read so far; any thread.
    size_t given() const { return mGiven; }

  private:
    std::atomic<size_t> mGiven{0};
};

struct Case {
    bool lossless;
    const char* name;
};

class LiveBufferTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveBufferTest, HoldsAtMostItsCapacity) {
    constexpr size_t kCapacity = 50;
    auto source = std::make_unique<FloodSource>();
    const FloodSource* flood = source.get();
    LiveBuffer buffer(std::move(source), kCapacity, GetParam().lossless);
    buffer.setListening(true);
    if (!GetParam().lossless) {
        // Nobody takes anything until the source has given everything.
        while (!buffer.ended()) std::this_thread::yield();
    }
    std::vector<AudioBlock> taken;
    AudioBlock block;
    LiveBuffer::Next next;
    while ((next = buffer.pop(std::chrono::milliseconds(100), &block)) != LiveBuffer::Next::kEnd) {
        if (next == LiveBuffer::Next::kBlock) taken.push_back(block);
        // A lossless reader waits for room: it is never more than the queue and the block it
        // holds ahead of what was taken.
        if (GetParam().lossless) {
            ASSERT_LE(flood->given(), taken.size() + kCapacity + 1);
        }
    }
    const uint64_t dropped = buffer.takeDroppedFrames();
    const size_t framesPerBlock = LiveBuffer::kBlockSamples / LiveBuffer::kDropFrameSamples;
    if (GetParam().lossless) {
        // Everything arrives, in order, and the reader waited for room instead.
        ASSERT_EQ(taken.size(), FloodSource::kBlocks);
        EXPECT_EQ(dropped, 0u);
    } else {
        // The newest blocks are kept, the rest dropped and counted.
        ASSERT_EQ(taken.size(), kCapacity);
        EXPECT_EQ(dropped, (FloodSource::kBlocks - kCapacity) * framesPerBlock);
        EXPECT_EQ(taken.front().samples[0], static_cast<float>(FloodSource::kBlocks - kCapacity));
    }
    // Positions stay true to the input, dropped audio included.
    for (const AudioBlock& b : taken) {
        EXPECT_EQ(b.position, static_cast<uint64_t>(b.samples[0]) * LiveBuffer::kBlockSamples);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LiveBufferTest,
                         ::testing::Values(Case{false, "DropsTheOldest"}, Case{true, "Lossless"}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

// A live source that gives kReads half blocks, and says after the kLostAfter-th that it lost
// kLostSamples (a capture device that overran), then ends.
class OverrunSource : public Source {
  public:
    static constexpr size_t kReads = 10;
    static constexpr size_t kLostAfter = 5;
    static constexpr uint64_t kLostSamples = 1600;
    OverrunSource() : Source("overrun") {}

    ReadStatus read(size_t maxSamples, std::chrono::milliseconds,
                    std::vector<float>* out) override {
        if (mGiven == kReads) return ReadStatus::kEnd;
        // Half a block at a time, so that a loss can come in the middle of one.
        out->insert(out->end(), maxSamples / 2, static_cast<float>(mGiven++));
        if (mGiven == kLostAfter) mLost = kLostSamples;
        return ReadStatus::kData;
    }
    bool live() const override { return true; }
    bool overruns() const override { return true; }
    uint64_t takeLostSamples() override {
        uint64_t lost = mLost;
        mLost = 0;
        return lost;
    }

  private:
    size_t mGiven = 0;
    uint64_t mLost = 0;
};

TEST(LiveBufferLossTest, WhatTheSourceLostIsCountedAndLeavesAGapInThePositions) {
    LiveBuffer buffer(std::make_unique<OverrunSource>(), 100, true);
    buffer.setListening(true);
    std::vector<AudioBlock> taken;
    AudioBlock block;
    LiveBuffer::Next next;
    while ((next = buffer.pop(std::chrono::milliseconds(100), &block)) != LiveBuffer::Next::kEnd) {
        if (next == LiveBuffer::Next::kBlock) taken.push_back(block);
    }
    EXPECT_EQ(buffer.takeDroppedFrames(),
              OverrunSource::kLostSamples / LiveBuffer::kDropFrameSamples);
    uint64_t samples = 0, position = 0;
    bool gap = false;
    for (const AudioBlock& b : taken) {
        samples += b.samples.size();
        if (b.position != position) {
            // The gap is exactly what was lost, and comes after the half block read before it.
            EXPECT_FALSE(gap);
            EXPECT_EQ(b.position, position + OverrunSource::kLostSamples);
            EXPECT_EQ(position, OverrunSource::kLostAfter * LiveBuffer::kBlockSamples / 2);
            gap = true;
        }
        position = b.position + b.samples.size();
    }
    EXPECT_TRUE(gap);
    EXPECT_EQ(samples, OverrunSource::kReads * LiveBuffer::kBlockSamples / 2);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
