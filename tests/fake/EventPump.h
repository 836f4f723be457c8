// EventPump: threads of the fake device that keep firing events at the models it holds, as a
// device's own threads would, until stopped: model events at any held model, and recognition
// events (phrase recognition events for key-phrase models) at models whose recognition is
// active. Each event carries the model's device handle and a few data bytes.
//
// Deliveries go through the device's guarded delivery, so none reaches a model after its unload
// has returned. The pump must be stopped (or destroyed) before the service object whose models
// it fires at goes away. start and stop are for one controlling thread.
#ifndef EARSHOT_TESTS_FAKE_EVENT_PUMP_H
#define EARSHOT_TESTS_FAKE_EVENT_PUMP_H

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "FakeSoundTriggerDevice.h"

namespace earshot {
namespace fake {

class EventPump {
  public:
    EventPump(FakeSoundTriggerDevice& device, int threadCount);
    ~EventPump();

    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Stops the threads and waits for them. Returns the number of events delivered.
    uint64_t stop();

  private:
    void run(unsigned seed);

    FakeSoundTriggerDevice& mDevice;
    std::atomic<bool> mStopping{false};
    std::atomic<uint64_t> mDelivered{0};
    std::vector<std::thread> mThreads;
};

}  // namespace fake
}  // namespace earshot

#endif  // EARSHOT_TESTS_FAKE_EVENT_PUMP_H
