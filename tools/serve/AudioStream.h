// AudioStream: one audio stream of a connection, from audio-start to audio-stop, and the
// recognitions that hear it.
//
// The stream's PCM reaches the device through a pipe of its own: the server writes the device's
// form of each chunk into it, and every recognition of the stream is started with the pipe's
// read end as its capture handle, so the device reads this stream for them and no other. Each
// model the connection listens for is loaded for the stream and unloaded when it ends, so a
// connection holds device model slots only while it streams. A recognition that detects is
// started again, until the device has heard the whole stream (which may be after audio-stop: the
// device buffers some seconds of a stream).
//
// Converting a stream's audio to the device's form runs on a thread of the stream's own (when it
// is not in that form already), so a stream whose audio is costly to convert holds up only
// itself; writing to the pipe never blocks.
//
// Used only on the server's I/O thread; the device's events and the converted audio reach it
// there (through a RecognitionRelay for the events). Destroying a stream aborts it.
#ifndef EARSHOT_TOOLS_SERVE_AUDIO_STREAM_H
#define EARSHOT_TOOLS_SERVE_AUDIO_STREAM_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "tools/serve/AudioFormat.h"
#include "tools/serve/Codec.h"
#include "tools/serve/RecognitionRelay.h"
#include "tools/serve/ServeContext.h"

namespace earshot {
namespace serve {

class AudioStream : public std::enable_shared_from_this<AudioStream> {
  public:
    using Send = std::function<void(Message)>;

    // Opens the pipe, loads each model and starts its recognition on it. Null with *error when
    // the format cannot be served, the device has no free model slot, or it refuses a model;
    // nothing stays loaded then. send queues a message for the client; it may be called until
    // the stream is finished or aborted.
    static std::shared_ptr<AudioStream> start(const ServeContext& context,
                                              const AudioFormat& format,
                                              const std::vector<const CatalogueModel*>& models,
                                              Send send, ReadError* error);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    const AudioFormat& format() const { return mFormat; }

    // Converts a chunk (a whole number of frames) and writes it to the device; done runs once
    // the device may be given the next one. Like finish's, it runs after this call returns. It
    // does not run when the stream is aborted meanwhile.
    void write(std::vector<uint8_t> bytes, std::function<void()> done);

    // Ends the audio: the device reads to the end, every recognition reports what it heard, then
    // not-detected is sent when nothing was detected, the models are unloaded and done runs.
    void finish(std::function<void()> done);

    // Stops and unloads everything at once, sending nothing more.
    void abort();

  private:
    struct Recognition {
        const CatalogueModel* model = nullptr;
        int32_t handle = 0;
        bool loaded = false;
        bool running = false;
        ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw::RecognitionConfig config;
    };

    // What the conversion thread does with the converter, and what the I/O thread does with
    // its output then (with a null stream when the stream is gone).
    using ConvertJob = std::function<void(DeviceAudioConverter&, std::vector<uint8_t>*)>;
    using AfterConvert = std::function<void(AudioStream*, std::vector<uint8_t>)>;

    AudioStream(const ServeContext& context, const AudioFormat& format, Send send);

    void convertOffThread(ConvertJob job, AfterConvert then);
    // Writes bytes to the pipe; done runs once it is written or cannot be.
    void writeToPipe(std::vector<uint8_t> bytes, std::function<void()> done);
    // After finish: writes the converter's tail, then ends the input.
    void writeTail(std::vector<uint8_t> tail);
    bool open(const std::vector<const CatalogueModel*>& models, ReadError* error);
    bool load(Recognition* recognition, int32_t cookie, ReadError* error);
    void onEvent(const RelayedEvent& event);
    void closePipe();
    // After finish has written the last audio: closes the pipe and waits for the device.
    void endInput();
    bool anyRunning() const;
    // After finish: completes once no recognition runs.
    void completeWhenIdle();
    void complete();
    void unloadAll();

    const ServeContext mContext;
    const AudioFormat mFormat;
    const Send mSend;
    std::unique_ptr<DeviceAudioConverter> mConverter;
    // The conversion thread; none for audio in the device's form. It uses mConverter only.
    std::unique_ptr<asio::thread_pool> mConversion;
    ::android::sp<RecognitionRelay> mRelay;
    std::vector<Recognition> mRecognitions;
    int mReadFd = -1;
    asio::posix::stream_descriptor mPipe;
    std::vector<uint8_t> mWriting;  // The converted chunk being written.
    asio::steady_timer mFinishTimer;
    std::function<void()> mFinished;  // Set by finish, run once complete.
    bool mFinishing = false;
    bool mClosed = false;
    int mDetections = 0;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_AUDIO_STREAM_H
