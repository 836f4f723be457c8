// AlsaSource: live capture from an ALSA PCM through libasound ("default" follows the desktop's
// sound server through its ALSA plugin). It asks for 16-bit mono at 16 kHz and takes the nearest
// the device offers, converting the rest as files are. It is live, and is closed while nothing
// listens, so no microphone is held open for nothing. It cannot wait for its reader: when the
// reader falls behind, the device's ring overruns, and what it lost is counted.
#ifndef EARSHOT_MODULES_REFERENCE_INPUT_ALSA_SOURCE_H
#define EARSHOT_MODULES_REFERENCE_INPUT_ALSA_SOURCE_H

#include <memory>
#include <string>
#include <vector>

#include "modules/reference/audio/PcmConverter.h"
#include "modules/reference/input/Source.h"

typedef struct _snd_pcm snd_pcm_t;

namespace earshot {
namespace reference {

class AlsaSource : public Source {
  public:
    // Null with *error ("no such ALSA device", "device busy", ...) when pcm cannot be opened
    // for capture in a form the converter takes.
    static std::unique_ptr<AlsaSource> open(const std::string& pcm, std::string* error);
    ~AlsaSource() override;

    ReadStatus read(size_t maxSamples, std::chrono::milliseconds wait,
                    std::vector<float>* out) override;
    bool live() const override { return true; }
    bool closeWhenIdle() const override { return true; }
    bool overruns() const override { return true; }
    uint64_t takeLostSamples() override;

    // The layout the device agreed to.
    const PcmFormat& format() const { return mConverter.format(); }

  private:
    explicit AlsaSource(const std::string& pcm) : Source("alsa:" + pcm) {}
    // After a failed read: recovers the device (kIdle), or says the input ends (kEnd).
    ReadStatus recover(int failure);
    // Counts what an overrun of the device's ring lost.
    void noteOverrun();

    snd_pcm_t* mPcm = nullptr;
    PcmConverter mConverter;
    std::vector<uint8_t> mBytes;
    std::vector<float> mPending;
    uint64_t mLostSamples = 0;  // Lost to overruns and not yet taken.
};

// A capture PCM as ALSA lists it.
struct AlsaDevice {
    std::string name;
    std::string description;
};

// The PCMs that can capture, in ALSA's order.
std::vector<AlsaDevice> listAlsaCaptureDevices();

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_INPUT_ALSA_SOURCE_H
