// A non-recursive, process-private mutex whose locking the compiler can check: clang's
// -Wthread-safety follows the capability attributes below through every caller.
#ifndef EARSHOT_HOST_UTILS_MUTEX_H
#define EARSHOT_HOST_UTILS_MUTEX_H

#include <mutex>

#include <utils/ThreadAnnotations.h>

namespace android {

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mMutex.lock(); }
    void unlock() RELEASE() { mMutex.unlock(); }
    bool tryLock() TRY_ACQUIRE(true) { return mMutex.try_lock(); }

    // Holds the mutex for the life of the scope.
    class SCOPED_CAPABILITY Autolock {
      public:
        explicit Autolock(Mutex& mutex) ACQUIRE(mutex) : mLock(mutex) { mLock.lock(); }
        ~Autolock() RELEASE() { mLock.unlock(); }
        Autolock(const Autolock&) = delete;
        Autolock& operator=(const Autolock&) = delete;

      private:
        Mutex& mLock;
    };

  private:
    std::mutex mMutex;
};

}  // namespace android

#endif  // EARSHOT_HOST_UTILS_MUTEX_H
