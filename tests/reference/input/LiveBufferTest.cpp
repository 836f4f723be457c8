#include "modules/reference/input/LiveBuffer.h"

#include <gtest/gtest.h>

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

  private:
    size_t mGiven = 0;
};

struct Case {
    bool lossless;
    const char* name;
};

class LiveBufferTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveBufferTest, HoldsAtMostItsCapacity) {
    constexpr size_t kCapacity = 50;
    LiveBuffer buffer(std::make_unique<FloodSource>(), kCapacity, GetParam().lossless);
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

}  // namespace
}  // namespace reference
}  // namespace earshot
