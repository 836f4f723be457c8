/*
 * Captures live audio from an ALSA PCM and hands it out as float samples at the detection rate.
 * Opening negotiates a layout with the device, opens the converter for that layout and starts the
 * capture, in that order. Each read first serves converted samples left from the call before; only
 * when none remain does it wait for the device, read raw bytes and convert them. A failed wait or
 * read goes to recovery, which counts what an overrun lost before it restarts the device. Nothing
 * here locks, so reads and the taking of the lost count must not run at the same time. Listing the
 * capture devices stands apart and needs no open source.
 */
#include "modules/reference/input/AlsaSource.h"

#define LOG_TAG "earshot-reference"

#include <alsa/asoundlib.h>
#include <log/log.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

namespace {

// Asked of the device; it may give more. Short periods keep the delay to detection small.
constexpr unsigned kPeriodUs = 20000;
// Ten periods: at 16 kHz a ring of 3200 frames against 320 a period, so a reader can be roughly
// 200 ms late before audio is lost.
constexpr unsigned kBufferUs = 200000;

// ALSA returns errno values negated, hence -rc in the switch, while snd_strerror takes rc as it
// is.
std::string openFailure(int rc) {
    switch (-rc) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "no such ALSA device";
        case EBUSY:
            return "device busy (another program is capturing from it)";
        case EACCES:
        case EPERM:
            return std::string("permission denied (") + snd_strerror(rc) + ")";
        default:
            return snd_strerror(rc);
    }
}

// Picks 16-bit integers, or else floats, 32- or 24-bit integers, whichever the device offers.
bool chooseEncoding(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, PcmFormat* format) {
    struct Choice {
        snd_pcm_format_t alsa;
        SampleEncoding encoding;
    };
    // The order is the preference, so 8-bit is taken only when the device refuses all the others.
    static constexpr Choice kChoices[] = {
        {SND_PCM_FORMAT_S16_LE, SampleEncoding::kS16le},
        {SND_PCM_FORMAT_FLOAT_LE, SampleEncoding::kF32le},
        {SND_PCM_FORMAT_S32_LE, SampleEncoding::kS32le},
        {SND_PCM_FORMAT_S24_3LE, SampleEncoding::kS24le},
        {SND_PCM_FORMAT_U8, SampleEncoding::kU8},
    };
    for (const Choice& c : kChoices) {
        // Success narrows params to this one format, so the search has to stop here; a refusal
        // leaves params as they were for the next choice.
        if (snd_pcm_hw_params_set_format(pcm, params, c.alsa) == 0) {
            format->encoding = c.encoding;
            return true;
        }
    }
    return false;
}

// Starts from all the device can do and narrows it step by step, so each later choice is made
// among what the earlier ones left. The rate and channels of *format are filled in only on
// success.
bool configure(snd_pcm_t* pcm, PcmFormat* format, std::string* error) {
    snd_pcm_hw_params_t* params = nullptr;
    // Allocated on this function's stack: it needs no free and must not outlive the call.
    snd_pcm_hw_params_alloca(&params);
    int rc = snd_pcm_hw_params_any(pcm, params);
    if (rc < 0) {
        *error = std::string("cannot read its capabilities: ") + snd_strerror(rc);
        return false;
    }
    if (snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) {
        *error = "it does not offer interleaved capture";
        return false;
    }
    if (!chooseEncoding(pcm, params, format)) {
        *error = "it offers no sample format earshot reads (16-, 24- or 32-bit, float, 8-bit)";
        return false;
    }
    // The call overwrites channels with the count chosen: a device with stereo only turns the 1
    // into 2, and that is what the converter must be told.
    unsigned channels = 1;
    if (snd_pcm_hw_params_set_channels_near(pcm, params, &channels) < 0) {
        *error = "it offers no channel count";
        return false;
    }
    // Likewise rate comes back as the nearest the device has, which may be far from the one asked
    // for; hence the range check after the call.
    unsigned rate = kSampleRate;
    if (snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr) < 0 || rate < kMinPcmRate ||
        rate > kMaxPcmRate) {
        *error = "unsupported rate: it offers no rate between " + std::to_string(kMinPcmRate) +
                 " and " + std::to_string(kMaxPcmRate) + " Hz";
        return false;
    }
    unsigned periodUs = kPeriodUs, bufferUs = kBufferUs;
    // The timings are wishes, so their results are not checked: a device that keeps its own period
    // or buffer is still usable.
    snd_pcm_hw_params_set_period_time_near(pcm, params, &periodUs, nullptr);
    snd_pcm_hw_params_set_buffer_time_near(pcm, params, &bufferUs, nullptr);
    // Applies the choices to the device and also leaves it prepared, which snd_pcm_start in open
    // relies on.
    rc = snd_pcm_hw_params(pcm, params);
    if (rc < 0) {
        *error = std::string("cannot set it up for capture: ") + snd_strerror(rc);
        return false;
    }
    format->rate = static_cast<int>(rate);
    format->channels = static_cast<int>(channels);
    return true;
}

// ALSA's own messages would repeat, on standard error, what each failure here reports.
void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<AlsaSource> AlsaSource::open(const std::string& pcm, std::string* error) {
    // The handler belongs to the whole process, not to one PCM, so it is set once, before the
    // first open.
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(silentAlsaErrors); });
    // From here the unique_ptr owns the source, so each early return below closes the PCM through
    // the destructor.
    std::unique_ptr<AlsaSource> source(new AlsaSource(pcm));
    // Opened without blocking, so a device another program holds is refused at once instead of
    // waited for; reads wait with snd_pcm_wait instead.
    int rc = snd_pcm_open(&source->mPcm, pcm.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) {
        // Nothing was opened, so the destructor must find null and not close it.
        source->mPcm = nullptr;
        *error = openFailure(rc);
        return nullptr;
    }
    PcmFormat format;
    if (!configure(source->mPcm, &format, error) || !source->mConverter.open(format, error)) {
        return nullptr;
    }
    // read waits before it reads, so the capture must already be running; otherwise no audio would
    // arrive to end the wait.
    rc = snd_pcm_start(source->mPcm);
    if (rc < 0) {
        *error = std::string("cannot start capture: ") + snd_strerror(rc);
        return nullptr;
    }
    return source;
}

AlsaSource::~AlsaSource() {
    if (mPcm != nullptr) snd_pcm_close(mPcm);
}

ReadStatus AlsaSource::read(size_t maxSamples, std::chrono::milliseconds wait,
                            std::vector<float>* out) {
    // Leftovers are served without touching the device or waiting.
    if (mPending.empty()) {
        int ready = snd_pcm_wait(mPcm, static_cast<int>(wait.count()));
        if (ready == 0) return ReadStatus::kIdle;
        const PcmFormat& format = mConverter.format();
        // About as many device frames as maxSamples output samples take.
        size_t frames = std::max<size_t>(
            1, maxSamples * static_cast<size_t>(format.rate) / static_cast<size_t>(kSampleRate));
        // For 160 samples from a 48 kHz device, frames is 160 * 48000 / 16000 = 480. The lower
        // bound of 1 matters when a slow device's share rounds down to 0.
        mBytes.resize(frames * format.bytesPerFrame());
        // A failed wait is passed on as if the read had failed, so both take the same way into
        // recover.
        snd_pcm_sframes_t got = ready < 0 ? ready : snd_pcm_readi(mPcm, mBytes.data(), frames);
        // The PCM is non-blocking, so a wake-up without audio is no failure.
        if (got == -EAGAIN) return ReadStatus::kIdle;
        if (got < 0) return recover(static_cast<int>(got));
        mConverter.pushBytes(mBytes.data(), static_cast<size_t>(got) * format.bytesPerFrame(),
                             &mPending);
        // The device may have given too little for the converter to produce a sample yet.
        if (mPending.empty()) return ReadStatus::kIdle;
    }
    size_t n = std::min(maxSamples, mPending.size());
    out->insert(out->end(), mPending.begin(), mPending.begin() + static_cast<long>(n));
    mPending.erase(mPending.begin(), mPending.begin() + static_cast<long>(n));
    return ReadStatus::kData;
}

ReadStatus AlsaSource::recover(int failure) {
    // Must come before snd_pcm_recover, which prepares the PCM again and so wipes the state the
    // count is taken from. Other failures add nothing to the count.
    if (failure == -EPIPE) noteOverrun();
    ALOGW("input %s: %s; capture goes on", name().c_str(), snd_strerror(failure));
    int rc = snd_pcm_recover(mPcm, failure, 1);
    if (rc < 0) {
        ALOGE("input %s: %s; it ends here", name().c_str(), snd_strerror(rc));
        return ReadStatus::kEnd;
    }
    // After an overrun the PCM is only prepared, not running, and the next read would wait in
    // vain.
    snd_pcm_start(mPcm);
    return ReadStatus::kIdle;
}

void AlsaSource::noteOverrun() {
    // The ring was full of unread audio when it overran, and preparing it again discards that;
    // the device captures nothing more until it is started again, a moment from now.
    snd_pcm_uframes_t ring = 0, period = 0;
    if (snd_pcm_get_params(mPcm, &ring, &period) < 0) ring = 0;
    uint64_t frames = ring;
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    if (snd_pcm_status(mPcm, status) == 0) {
        snd_htimestamp_t now{}, since{};
        snd_pcm_status_get_htstamp(status, &now);
        // The trigger time is when the PCM last changed state, here when the overrun stopped it,
        // so now minus since is how long nothing was captured.
        snd_pcm_status_get_trigger_htstamp(status, &since);
        const int64_t ns = (static_cast<int64_t>(now.tv_sec) - since.tv_sec) * 1000000000 +
                           (now.tv_nsec - since.tv_nsec);
        const uint64_t rate = static_cast<uint64_t>(mConverter.format().rate);
        // Example at 48 kHz: a ring of 9600 frames and a 50 ms gap (2400 frames) make 12000
        // frames, counted below as 4000 samples at 16 kHz. A negative gap is left out, as it would
        // become huge when made unsigned.
        if (ns > 0) frames += static_cast<uint64_t>(ns) * rate / 1000000000;
    }
    // Samples as detection counts them, at its own rate.
    mLostSamples +=
        frames * kSampleRate / static_cast<uint64_t>(std::max(1, mConverter.format().rate));
}

// Taking the count resets it, so each loss is reported once.
uint64_t AlsaSource::takeLostSamples() {
    uint64_t lost = mLostSamples;
    mLostSamples = 0;
    return lost;
}

std::vector<AlsaDevice> listAlsaCaptureDevices() {
    std::vector<AlsaDevice> devices;
    void** hints = nullptr;
    // A failure here looks the same to the caller as having no devices.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return devices;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        // No direction means both.
        bool captures = direction == nullptr || std::string(direction) == "Input";
        if (captures && name != nullptr) {
            std::string text = description != nullptr ? description : "";
            // ALSA's descriptions can span several lines; this keeps each to one.
            std::replace(text.begin(), text.end(), '\n', ' ');
            devices.push_back({name, text});
        }
        // ALSA allocates these strings for the caller, so they are freed for skipped devices too;
        // free accepts the null ones.
        free(name);
        free(description);
        free(direction);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

}  // namespace reference
}  // namespace earshot
