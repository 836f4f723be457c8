// ResultText: the text that names a failed platform or device call's result in a log line.
//
// A result that is a negated error number reads as strerror of that number. Any other result
// (one with no negation, such as INT_MIN, a positive value, or a negative value that names no
// error) reads as "unknown error <result>", so a device's odd answer is shown as it was.
// Valid while the object lives; any thread.
#ifndef EARSHOT_CORE_RESULT_TEXT_H
#define EARSHOT_CORE_RESULT_TEXT_H

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

class ResultText {
  public:
    explicit ResultText(int result);
    ResultText(const ResultText&) = delete;
    ResultText& operator=(const ResultText&) = delete;

    const char* c_str() const { return mText; }

  private:
    // "unknown error -2147483648" and its terminator fit with room to spare.
    char mUnknown[32];
    const char* mText;
};

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_CORE_RESULT_TEXT_H
