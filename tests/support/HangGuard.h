// HangGuard: how long a test may wait for the event that proves its outcome before it gives up
// on a hang. A limit is never what a test measures: it lies far above the time the event takes
// on a loaded two-core machine, and further still in a sanitized build, which runs the same
// code several times slower.
#ifndef EARSHOT_TESTS_SUPPORT_HANG_GUARD_H
#define EARSHOT_TESTS_SUPPORT_HANG_GUARD_H

#include <chrono>

namespace earshot {
namespace testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// How many times longer the same work may take in this build.
inline constexpr int kBuildSlowdown = kSanitizedBuild ? 10 : 1;

// The limit for a wait that takes at most about `generous` in a plain build, loaded.
inline std::chrono::milliseconds hangGuard(std::chrono::milliseconds generous) {
    return generous * kBuildSlowdown;
}

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_SUPPORT_HANG_GUARD_H
