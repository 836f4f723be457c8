// Source: one input the reference device listens to (a file, a raw PCM stream, an ALSA capture
// PCM), read as 16 kHz mono float samples.
//
// A source is used by one thread at a time. It owns whatever it opened and closes it when
// destroyed; a stream source reads its own duplicate of the descriptor it was given, so the
// caller's descriptor stays the caller's.
#ifndef EARSHOT_MODULES_REFERENCE_INPUT_SOURCE_H
#define EARSHOT_MODULES_REFERENCE_INPUT_SOURCE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace earshot {
namespace reference {

enum class ReadStatus {
    kData,  // Samples were appended.
    kIdle,  // None came within the wait; the input is still open.
    kEnd,   // The input ended (or failed in a way that ends it; the reason is logged).
};

class Source {
  public:
    explicit Source(std::string name) : mName(std::move(name)) {}
    virtual ~Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Appends up to maxSamples samples to *out, waiting at most wait when none is ready.
    virtual ReadStatus read(size_t maxSamples, std::chrono::milliseconds wait,
                            std::vector<float>* out) = 0;

    // True for an input that makes audio at its own pace (a stream, a capture device), which the
    // device reads on a thread of its own; false for a file, which waits to be read.
    virtual bool live() const = 0;
    // True when the input should be closed while nothing listens to it (a capture device).
    virtual bool closeWhenIdle() const { return false; }
    // True for an input that cannot be made to wait for its reader (a capture device): what is
    // not read in time is lost. A stream's writer waits in its pipe, and a file waits anyway.
    virtual bool overruns() const { return false; }
    // Input samples lost since the last call (a capture device's overruns); they lie after
    // everything read so far and before what is read next.
    virtual uint64_t takeLostSamples() { return 0; }
    // Asked while the input is not being read: true when it can give nothing more (a stream
    // whose writer closed it with nothing left unread).
    virtual bool exhausted() { return false; }

    // The input as the user named it ("alsa:default", "fd:3", a path).
    const std::string& name() const { return mName; }

  private:
    std::string mName;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_INPUT_SOURCE_H
