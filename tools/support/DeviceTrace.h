// DeviceTrace: how `listen --trace` and `--levels` see into the reference device's detection.
// The confidences live inside the device, so the tool hands it the write end of a pipe through
// EARSHOT_REFERENCE_TRACE=fd:N before the device opens; the device writes its trace there
// (modules/reference/format/TraceFormat.h), frame by frame, and a thread of the tool reads it:
// it keeps the rows for the trace file, written whole once listening ends, and shows the level
// line on standard error.
//
// Call its methods on the main thread, in order: prepare before the service object is made,
// start once it is (and is known to be the reference device), finish once it has been
// released, which closes the device and so ends the trace.
#ifndef EARSHOT_TOOLS_SUPPORT_DEVICE_TRACE_H
#define EARSHOT_TOOLS_SUPPORT_DEVICE_TRACE_H

#include <string>
#include <thread>

namespace earshot {
namespace tool {

struct TraceOptions {
    std::string file;     // Where to write the trace; empty for none.
    bool levels = false;  // Show the live level line.

    bool wanted() const { return !file.empty() || levels; }
};

class DeviceTrace {
  public:
    explicit DeviceTrace(TraceOptions options);
    ~DeviceTrace();
    DeviceTrace(const DeviceTrace&) = delete;
    DeviceTrace& operator=(const DeviceTrace&) = delete;

    // Makes the pipe and names its write end in EARSHOT_REFERENCE_TRACE. False with *error.
    bool prepare(std::string* error);
    // Lets go of the tool's write end (the device holds its own) and starts reading.
    void start();
    // Waits for the end of the trace, then writes the file, unless no frame was traced. False
    // with *error when the file cannot be written.
    bool finish(std::string* error);
    // After finish: whether any frame was traced.
    bool traced() const { return !mText.empty(); }

  private:
    void read();

    TraceOptions mOptions;
    int mReadFd = -1;
    int mWriteFd = -1;
    std::thread mReader;
    // Reader thread until it is joined, then the main thread.
    std::string mText;
};

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_DEVICE_TRACE_H
