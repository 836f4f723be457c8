#include "tools/serve/AudioStream.h"

#define LOG_TAG "earshot-serve"

#include <fcntl.h>
#include <log/log.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <cerrno>
#include <cstring>

#include "tools/support/Service.h"
#include "tools/support/Status.h"

namespace earshot {
namespace serve {

using ::android::sp;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;

namespace {

constexpr uint32_t kRecognitionSuccess = 0;
constexpr uint32_t kRecognitionAbort = 1;
// How long the device may take, after the audio ends, to tell every recognition so. It hears
// what it still holds of the stream first (a few seconds of audio at most).
constexpr std::chrono::seconds kFinishTimeout{30};

Message errorMessage(const std::string& code, const std::string& text) {
    Message message;
    message.type = "error";
    message.data = {{"text", text}, {"code", code}};
    return message;
}

}  // namespace

std::shared_ptr<AudioStream> AudioStream::start(const ServeContext& context,
                                                const AudioFormat& format,
                                                const std::vector<const CatalogueModel*>& models,
                                                Send send, ReadError* error) {
    std::shared_ptr<AudioStream> stream(new AudioStream(context, format, std::move(send)));
    if (!stream->open(models, error)) {
        stream->abort();
        return nullptr;
    }
    return stream;
}

AudioStream::AudioStream(const ServeContext& context, const AudioFormat& format, Send send)
    : mContext(context),
      mFormat(format),
      mSend(std::move(send)),
      mPipe(context.io),
      mFinishTimer(context.io) {}

AudioStream::~AudioStream() { abort(); }

bool AudioStream::open(const std::vector<const CatalogueModel*>& models, ReadError* error) {
    std::string why;
    mConverter = DeviceAudioConverter::make(mFormat, &why);
    if (!mConverter) {
        *error = {"bad-audio", "audio-start: " + why};
        return false;
    }
    if (!mConverter->native()) mConversion = std::make_unique<asio::thread_pool>(1);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = {"server",
                  std::string("audio-start: cannot make a pipe: ") + std::strerror(errno)};
        return false;
    }
    mReadFd = fds[0];
    std::error_code ec;
    mPipe.assign(fds[1], ec);
    if (ec) {
        ::close(fds[1]);
        *error = {"server", "audio-start: cannot use a pipe: " + ec.message()};
        return false;
    }
    std::weak_ptr<AudioStream> self = weak_from_this();
    mRelay = new RecognitionRelay(mContext.io.get_executor(), [self](const RelayedEvent& event) {
        if (auto stream = self.lock()) stream->onEvent(event);
    });
    mRecognitions.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        mRecognitions[i].model = models[i];
        if (!load(&mRecognitions[i], static_cast<int32_t>(i), error)) return false;
    }
    return true;
}

bool AudioStream::load(Recognition* recognition, int32_t cookie, ReadError* error) {
    const tool::ModelRequest& request = recognition->model->request;
    SoundModelHandle handle = 0;
    int32_t status = tool::loadModel(mContext.service, request, mRelay, cookie, &handle);
    const std::string& name = recognition->model->name;
    if (status == -ENOSPC) {
        *error = {"busy",
                  "audio-start: every model slot of the device is taken by other "
                  "streams; try again when one ends"};
        return false;
    }
    if (status != 0) {
        *error = {"device", "audio-start: the device refused model \"" + name +
                                "\": " + tool::describeStatus(status)};
        return false;
    }
    recognition->handle = handle;
    recognition->loaded = true;
    recognition->config = tool::makeRecognitionConfig(request, mContext.settings.confidence);
    recognition->config.captureHandle = mReadFd;
    status = mContext.service.startRecognition(handle, recognition->config);
    if (status != 0) {
        *error = {"device", "audio-start: the device cannot listen for \"" + name +
                                "\": " + tool::describeStatus(status)};
        return false;
    }
    recognition->running = true;
    return true;
}

void AudioStream::write(std::vector<uint8_t> bytes, std::function<void()> done) {
    if (mClosed || !mPipe.is_open()) {
        asio::post(mContext.io, std::move(done));
        return;
    }
    if (!mConversion) {
        writeToPipe(std::move(bytes), std::move(done));
        return;
    }
    convertOffThread(
        [bytes = std::move(bytes)](DeviceAudioConverter& converter, std::vector<uint8_t>* out) {
            converter.convert(bytes.data(), bytes.size(), out);
        },
        [done = std::move(done)](AudioStream* stream, std::vector<uint8_t> converted) {
            if (stream == nullptr) {
                done();
                return;
            }
            stream->writeToPipe(std::move(converted), done);
        });
}

void AudioStream::convertOffThread(ConvertJob job, AfterConvert then) {
    std::weak_ptr<AudioStream> self = weak_from_this();
    DeviceAudioConverter* converter = mConverter.get();
    asio::io_context& io = mContext.io;
    asio::post(*mConversion,
               [self, converter, &io, job = std::move(job), then = std::move(then)]() {
                   std::vector<uint8_t> out;
                   job(*converter, &out);
                   // Back on the I/O thread, where the stream may be locked and used.
                   asio::post(io, [self, then, out = std::move(out)]() mutable {
                       auto stream = self.lock();
                       then(stream.get(), std::move(out));
                   });
               });
}

void AudioStream::writeToPipe(std::vector<uint8_t> bytes, std::function<void()> done) {
    mWriting = std::move(bytes);
    if (mWriting.empty() || !mPipe.is_open()) {
        asio::post(mContext.io, std::move(done));
        return;
    }
    std::weak_ptr<AudioStream> self = weak_from_this();
    asio::async_write(mPipe, asio::buffer(mWriting),
                      [self, done = std::move(done)](const std::error_code& ec, size_t) {
                          auto stream = self.lock();
                          if (stream && ec && ec != asio::error::operation_aborted) {
                              ALOGW("cannot write audio to the device: %s", ec.message().c_str());
                          }
                          done();
                      });
}

void AudioStream::finish(std::function<void()> done) {
    if (mClosed || mFinishing) {
        asio::post(mContext.io, std::move(done));
        return;
    }
    mFinishing = true;
    mFinished = std::move(done);
    if (!mConversion) {
        writeTail({});
        return;
    }
    convertOffThread(
        [](DeviceAudioConverter& converter, std::vector<uint8_t>* out) { converter.finish(out); },
        [](AudioStream* stream, std::vector<uint8_t> tail) {
            if (stream != nullptr) stream->writeTail(std::move(tail));
        });
}

void AudioStream::writeTail(std::vector<uint8_t> tail) {
    // The converter's tail goes the way every chunk goes: the I/O thread never waits for the
    // device, which may need it to start a recognition again before it reads on.
    std::weak_ptr<AudioStream> self = weak_from_this();
    writeToPipe(std::move(tail), [self]() {
        if (auto stream = self.lock()) stream->endInput();
    });
}

void AudioStream::endInput() {
    if (mClosed) return;
    // The writer's end closing is the end of the input for the device.
    closePipe();
    std::weak_ptr<AudioStream> self = weak_from_this();
    mFinishTimer.expires_after(kFinishTimeout);
    mFinishTimer.async_wait([self](const std::error_code& ec) {
        auto stream = self.lock();
        if (ec || !stream || stream->mClosed) return;
        ALOGW("the device did not end every recognition within %lld s of the audio's end",
              static_cast<long long>(kFinishTimeout.count()));
        stream->complete();
    });
    completeWhenIdle();
}

void AudioStream::onEvent(const RelayedEvent& event) {
    if (mClosed || event.cookie < 0 || static_cast<size_t>(event.cookie) >= mRecognitions.size())
        return;
    Recognition& recognition = mRecognitions[static_cast<size_t>(event.cookie)];
    if (!recognition.running) return;
    recognition.running = false;
    const std::string& name = recognition.model->name;
    if (event.status == kRecognitionSuccess) {
        ++mDetections;
        Message detection;
        detection.type = "detection";
        detection.data = {{"name", name},
                          {"timestamp", event.hasMatch ? nlohmann::json(event.matchEndMs)
                                                       : nlohmann::json(nullptr)}};
        mSend(std::move(detection));
        if (mContext.settings.onDetection) mContext.settings.onDetection(name, event.received);
        // The device ends a recognition with its event; listening goes on for the rest of the
        // stream. After audio-stop too: the device may still hold audio of the stream that it has
        // not heard yet, and it aborts the recognition once that is done.
        int32_t status = mContext.service.startRecognition(recognition.handle, recognition.config);
        recognition.running = status == 0;
        if (status != 0 && !mFinishing) {
            mSend(errorMessage("device", "cannot listen for \"" + name +
                                             "\" again: " + tool::describeStatus(status)));
        }
    } else if (!mFinishing) {
        // The device stopped listening before the audio ended.
        mSend(errorMessage("device",
                           "the device stopped listening for \"" + name + "\" (" +
                               (event.status == kRecognitionAbort ? "aborted" : "failed") + ")"));
    }
    if (mFinishing) {
        completeWhenIdle();
        return;
    }
    // Nothing hears the stream any more: the rest of its audio is dropped rather than left to
    // fill the pipe, which would hold the connection up.
    if (!anyRunning()) closePipe();
}

bool AudioStream::anyRunning() const {
    for (const Recognition& recognition : mRecognitions) {
        if (recognition.running) return true;
    }
    return false;
}

void AudioStream::completeWhenIdle() {
    if (!anyRunning()) complete();
}

void AudioStream::complete() {
    if (mClosed) return;
    unloadAll();
    if (mDetections == 0) {
        Message none;
        none.type = "not-detected";
        mSend(std::move(none));
    }
    // The owner may let go of the stream in done, so it runs after this call has returned.
    if (mFinished) asio::post(mContext.io, std::move(mFinished));
    mFinished = nullptr;
}

void AudioStream::abort() {
    if (mClosed) return;
    closePipe();
    unloadAll();
    mFinished = nullptr;
    if (mConversion) {
        // A chunk being converted is bounded (see Connection), so this waits briefly; chunks
        // not started are dropped.
        mConversion->stop();
        mConversion->join();
    }
}

void AudioStream::closePipe() {
    std::error_code ignored;
    mPipe.close(ignored);
}

void AudioStream::unloadAll() {
    mClosed = true;
    mFinishTimer.cancel();
    closePipe();
    for (Recognition& recognition : mRecognitions) {
        if (!recognition.loaded) continue;
        if (recognition.running) mContext.service.stopRecognition(recognition.handle);
        int32_t status = mContext.service.unloadSoundModel(recognition.handle);
        if (status != 0) {
            ALOGW("unloading model \"%s\" failed: %s", recognition.model->name.c_str(),
                  tool::describeStatus(status).c_str());
        }
        recognition.loaded = false;
        recognition.running = false;
    }
    // The device reads the descriptor only for recognitions that run; none does now.
    if (mReadFd >= 0) {
        ::close(mReadFd);
        mReadFd = -1;
    }
}

}  // namespace serve
}  // namespace earshot
