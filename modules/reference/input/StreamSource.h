// StreamSource: raw PCM read from a descriptor (a pipe, standard input, a file of raw samples),
// converted from its PcmFormat. It is live: it has no end until its writer closes it.
//
// It reads its own duplicate of the descriptor, made when it opens and closed when it is
// destroyed; the descriptor it was given is never closed or changed.
#ifndef EARSHOT_MODULES_REFERENCE_INPUT_STREAM_SOURCE_H
#define EARSHOT_MODULES_REFERENCE_INPUT_STREAM_SOURCE_H

#include <memory>
#include <string>

#include "modules/reference/audio/PcmConverter.h"
#include "modules/reference/audio/PcmFormat.h"
#include "modules/reference/input/Source.h"

namespace earshot {
namespace reference {

class StreamSource : public Source {
  public:
    // Null with *error when fd is not open for reading or format cannot be converted.
    static std::unique_ptr<StreamSource> open(const std::string& name, int fd,
                                              const PcmFormat& format, std::string* error);
    ~StreamSource() override;

    ReadStatus read(size_t maxSamples, std::chrono::milliseconds wait,
                    std::vector<float>* out) override;
    bool live() const override { return true; }
    bool exhausted() override;

  private:
    explicit StreamSource(const std::string& name) : Source(name) {}

    int mFd = -1;
    bool mEnded = false;
    PcmConverter mConverter;
    std::vector<float> mPending;  // Converted samples not yet handed out.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_INPUT_STREAM_SOURCE_H
