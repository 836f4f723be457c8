/*
 * Turns audio samples into bytes and puts them into a pipe whose read end a test hands on.
 * writeNow() writes on the caller's thread, while start() hands both the writing and the closing
 * of the write end to a thread. That is why closeWriteEnd() leaves an unjoined writer alone and
 * join() only resets mWrite.
 */
#include "PipeWriter.h"

#include "modules/reference/audio/AudioFile.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace earshot {
namespace reference {

std::vector<uint8_t> pcm16(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (float s : samples) {
        // Clamping first keeps the result within int16_t: 1.5 becomes 32767, and -1.0 becomes
        // -32767, which is stored as the bytes 01 80.
        auto v = static_cast<int16_t>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        bytes.push_back(static_cast<uint8_t>(v & 0xff));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    }
    return bytes;
}

std::vector<float> recordingSamples(const std::string& path) {
    std::vector<float> samples;
    std::string error;
    if (!readAudioFile(path, &samples, &error)) ADD_FAILURE() << error;
    return samples;
}

PipeWriter::PipeWriter() {
    // A reader that has gone makes writes fail instead of ending the test program.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    mRead = fds[0];
    mWrite = fds[1];
}

PipeWriter::~PipeWriter() {
    // Set before join(), or a writer whose pipe is full and unread would keep the join waiting for
    // good.
    mStopping = true;
    join();
    closeWriteEnd();
    if (mRead >= 0) close(mRead);
}

void PipeWriter::start(std::vector<uint8_t> bytes, size_t bytesPerSecond) {
    // The thread uses this object, so it must be joined before the object goes. Assigning over a
    // joinable std::thread ends the program, so join() has to come between two starts.
    mWriter = std::thread([this, bytes = std::move(bytes), bytesPerSecond] {
        const auto origin = std::chrono::steady_clock::now();
        constexpr size_t kChunk = 640;  // 20 ms of 16 kHz mono s16le.
        for (size_t at = 0; at < bytes.size() && !mStopping;) {
            // Waits for room a little at a time, so that the test can end a writer nobody reads.
            struct pollfd room {
                mWrite, POLLOUT, 0
            };
            if (poll(&room, 1, 20) <= 0) continue;
            ssize_t n = write(mWrite, bytes.data() + at, std::min(kChunk, bytes.size() - at));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
            if (bytesPerSecond != 0) {
                // Due times count from origin, so late wake-ups do not add up: at 32000 bytes a
                // second the first 640 bytes are due after 20 ms.
                std::this_thread::sleep_until(
                    origin + std::chrono::microseconds(at * 1000000 / bytesPerSecond));
            }
        }
        mDone = true;
        close(mWrite);
    });
}

void PipeWriter::writeNow(const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = write(mWrite, bytes.data() + at, bytes.size() - at);
        if (n <= 0) {
            ADD_FAILURE() << "write failed";
            return;
        }
        at += static_cast<size_t>(n);
    }
}

void PipeWriter::closeWriteEnd() {
    if (mWriter.joinable() || mWrite < 0) return;
    if (!mDone) close(mWrite);
    mWrite = -1;
}

void PipeWriter::join() {
    if (!mWriter.joinable()) return;
    mWriter.join();
    mWrite = -1;
}

}  // namespace reference
}  // namespace earshot
