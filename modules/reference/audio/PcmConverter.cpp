/*
 * Decodes raw PCM to floats, averages each frame's channels and brings the result to kSampleRate.
 * Bytes enter through pushBytes, which cuts them into whole frames and hands these to pushFrames,
 * where callers with floats enter directly. Whether open() sets mResampler picks the route:
 * without it samples go straight to the caller's vector, with it they queue in mMono until
 * resample() feeds them to libsamplerate. The order is open(), any number of pushes, then
 * finish().
 */
#include "modules/reference/audio/PcmConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

namespace {

int32_t readLe(const uint8_t* p, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    // Sign-extend from the sample's width.
    const unsigned shift = static_cast<unsigned>(32 - 8 * bytes);
    // The sample's top bit is moved to bit 31 so that the signed shift back copies it down: bytes
    // FF FF give 0xFFFF, then 0xFFFF0000, then -1.
    return static_cast<int32_t>(value << shift) >> shift;
}

float decodeSample(const uint8_t* p, SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::kU8:
            // Unsigned samples are centred on 128: 0 gives -1, 128 gives 0 and 255 gives about
            // 0.992.
            return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        case SampleEncoding::kS16le:
            return static_cast<float>(readLe(p, 2)) / 32768.0f;
        case SampleEncoding::kS24le:
            return static_cast<float>(readLe(p, 3)) / 8388608.0f;
        case SampleEncoding::kS32le:
            // A double holds every 32-bit integer exactly, so the value is rounded just once, in
            // the cast to float.
            return static_cast<float>(static_cast<double>(readLe(p, 4)) / 2147483648.0);
        case SampleEncoding::kF32le: {
            // At four bytes readLe shifts by 0, so the bit pattern arrives unchanged for memcpy to
            // reinterpret; values outside [-1, 1] are not clamped.
            uint32_t bits = static_cast<uint32_t>(readLe(p, 4));
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
    return 0.0f;
}

}  // namespace

struct PcmConverter::Resampler {
    SRC_STATE* state = nullptr;
    double ratio = 1.0;
    ~Resampler() {
        if (state != nullptr) src_delete(state);
    }
};

PcmConverter::PcmConverter() = default;
PcmConverter::~PcmConverter() = default;

bool PcmConverter::open(const PcmFormat& format, std::string* error) {
    if (format.channels < 1 || format.rate < 1 || format.bytesPerSample() == 0) {
        *error = "cannot convert " + pcmFormatName(format);
        return false;
    }
    mFormat = format;
    mResampler.reset();
    mPartial.clear();
    mMono.clear();
    if (format.rate == kSampleRate) return true;
    auto resampler = std::make_unique<Resampler>();
    int err = 0;
    // One channel is enough, as pushFrames mixes down before the rate is converted.
    resampler->state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &err);
    if (resampler->state == nullptr) {
        *error = std::string("cannot convert the sample rate: ") + src_strerror(err);
        return false;
    }
    // Output rate over input rate, as libsamplerate expects: 32000 Hz input gives 0.5.
    resampler->ratio = static_cast<double>(kSampleRate) / format.rate;
    mResampler = std::move(resampler);
    return true;
}

void PcmConverter::pushBytes(const uint8_t* bytes, size_t size, std::vector<float>* out) {
    const size_t frameBytes = mFormat.bytesPerFrame();
    const size_t sampleBytes = mFormat.bytesPerSample();
    if (frameBytes == 0) return;
    // Complete the frame cut at the end of the last push first.
    if (!mPartial.empty()) {
        // With 4-byte frames, 3 bytes held and 10 pushed, this takes 1 to complete a frame; the
        // other 9 make two frames and leave 1 byte held.
        size_t take = std::min(size, frameBytes - mPartial.size());
        mPartial.insert(mPartial.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (mPartial.size() < frameBytes) return;
        std::vector<uint8_t> frame;
        // The swap empties mPartial, so the nested call skips this branch and goes no deeper.
        frame.swap(mPartial);
        pushBytes(frame.data(), frame.size(), out);
    }
    const size_t frames = size / frameBytes;
    mDecoded.resize(frames * static_cast<size_t>(mFormat.channels));
    for (size_t i = 0; i < mDecoded.size(); ++i) {
        mDecoded[i] = decodeSample(bytes + i * sampleBytes, mFormat.encoding);
    }
    mPartial.assign(bytes + frames * frameBytes, bytes + size);
    std::vector<float> decoded;
    decoded.swap(mDecoded);
    pushFrames(decoded.data(), frames, out);
    // Hands the buffer back so that the next push can reuse its allocation.
    mDecoded.swap(decoded);
}

void PcmConverter::pushFrames(const float* interleaved, size_t frames, std::vector<float>* out) {
    const size_t channels = static_cast<size_t>(mFormat.channels);
    std::vector<float>& target = mResampler ? mMono : *out;
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
        target.push_back(sum / static_cast<float>(channels));
    }
    if (mResampler) resample(false, out);
}

void PcmConverter::finish(std::vector<float>* out) {
    mPartial.clear();
    if (mResampler) resample(true, out);
}

void PcmConverter::resample(bool end, std::vector<float>* out) {
    // The converter may keep some input back; it is offered again with the next push. At the end
    // it is called until it has nothing left to give.
    while (true) {
        // Room for the queued input's share plus some spare: 3200 samples at ratio 0.5 get 1600 +
        // 256. If more is due, the next round fetches it.
        std::vector<float> converted(
            static_cast<size_t>(static_cast<double>(mMono.size()) * mResampler->ratio) + 256);
        SRC_DATA data{};
        data.data_in = mMono.data();
        data.input_frames = static_cast<long>(mMono.size());
        data.data_out = converted.data();
        data.output_frames = static_cast<long>(converted.size());
        data.src_ratio = mResampler->ratio;
        data.end_of_input = end ? 1 : 0;
        if (src_process(mResampler->state, &data) != 0) {
            mMono.clear();
            return;
        }
        mMono.erase(mMono.begin(), mMono.begin() + data.input_frames_used);
        out->insert(out->end(), converted.begin(), converted.begin() + data.output_frames_gen);
        bool progress = data.input_frames_used > 0 || data.output_frames_gen > 0;
        // Stopping when nothing moved keeps held-back input from looping forever; at the end an
        // empty queue is no reason to stop, since the converter may still hold output.
        if (!progress || (!end && mMono.empty())) return;
    }
}

}  // namespace reference
}  // namespace earshot
