// PipeWriter: a pipe with a writer thread that feeds a recording into it as raw PCM, for tests
// of the device's streamed inputs. The test hands readFd() to the device; the writer closes its
// end when the recording is written (or at once, for an empty one), which is the end of the
// stream. Real-time pace writes the audio no faster than it would be spoken.
#ifndef EARSHOT_TESTS_REFERENCE_DEVICE_PIPE_WRITER_H
#define EARSHOT_TESTS_REFERENCE_DEVICE_PIPE_WRITER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace earshot {
namespace reference {

// A recording's samples as s16le bytes.
std::vector<uint8_t> pcm16(const std::vector<float>& samples);
// The samples of a bundled recording (16 kHz mono).
std::vector<float> recordingSamples(const std::string& path);

class PipeWriter {
  public:
    PipeWriter();
    // Stops and joins the writer and closes both ends still open.
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    int readFd() const { return mRead; }
    // Writes bytes on a new thread, then closes the write end. bytesPerSecond 0: as fast as
    // the pipe takes them.
    void start(std::vector<uint8_t> bytes, size_t bytesPerSecond = 0);
    // Writes bytes at once, on this thread, leaving the write end open; before start only.
    void writeNow(const std::vector<uint8_t>& bytes);
    // Closes the write end without writing (a stream that ends), when no writer runs.
    void closeWriteEnd();
    // Waits for the writer to finish.
    void join();
    // True once every byte is written.
    bool done() const { return mDone; }

  private:
    int mRead = -1;
    int mWrite = -1;
    std::thread mWriter;
    std::atomic<bool> mDone{false};
    std::atomic<bool> mStopping{false};
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_TESTS_REFERENCE_DEVICE_PIPE_WRITER_H
