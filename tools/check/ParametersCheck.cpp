// parameters: set_parameter, get_parameter and query_parameter (device API 1.3) on
// MODEL_PARAMETER_THRESHOLD_FACTOR and MODEL_PARAMETER_INVALID.

#include <cstdint>
#include <limits>
#include <vector>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// Binds the device, the model's handle and the tracker, so the judges below name just a parameter
// and a value. Each call opens a CallScope for its own kind that lasts until the device has
// returned. The device's three method pointers must not be null; checkParameters requires them
// before it makes one of these.
struct Parameters {
    struct sound_trigger_hw_device* device;
    sound_model_handle_t handle;
    CallTracker* tracker;

    int set(sound_trigger_model_parameter_t parameter, int32_t value) const {
        CallScope scope(tracker, Call::kSetParameter);
        return device->set_parameter(device, handle, parameter, value);
    }
    int get(sound_trigger_model_parameter_t parameter, int32_t* value) const {
        CallScope scope(tracker, Call::kGetParameter);
        return device->get_parameter(device, handle, parameter, value);
    }
    int query(sound_trigger_model_parameter_t parameter,
              sound_trigger_model_parameter_range_t* range) const {
        CallScope scope(tracker, Call::kQueryParameter);
        return device->query_parameter(device, handle, parameter, range);
    }
};

std::string rangeText(const sound_trigger_model_parameter_range_t& range) {
    return std::to_string(range.start) + " to " + std::to_string(range.end);
}

// INVALID names no parameter: every call with it is refused.
std::optional<Verdict> judgeInvalid(const Parameters& p) {
    const auto invalid = MODEL_PARAMETER_INVALID;
    const char* expected = "a negative error number for MODEL_PARAMETER_INVALID";
    int status = p.set(invalid, 0);
    // Zero and positive results are both refused, as only a negative number counts as an error
    // here.
    if (status >= 0) return fail("set_parameter", expected, "returned " + std::to_string(status));
    int32_t value = 0;
    status = p.get(invalid, &value);
    if (status >= 0) return fail("get_parameter", expected, "returned " + std::to_string(status));
    // Zeroed, so a query that returns 0 without writing a range is read as offering 0 to 0, and
    // that fails the test below.
    sound_trigger_model_parameter_range_t range{};
    status = p.query(invalid, &range);
    // An empty range, with start above end, is accepted as another way to say that the parameter
    // is not supported.
    if (status == 0 && range.start <= range.end) {
        return fail("query_parameter",
                    "an error, or a range with start > end, for "
                    "MODEL_PARAMETER_INVALID",
                    "returned the range " + rangeText(range));
    }
    return std::nullopt;
}

// Values inside the range are taken and read back; those just outside are refused.
std::optional<Verdict> judgeRange(const Parameters& p,
                                  const sound_trigger_model_parameter_range_t& range) {
    const auto factor = MODEL_PARAMETER_THRESHOLD_FACTOR;
    // Summed in 64 bits, because the two ends together can exceed an int32_t: 2000000000 and
    // 2100000000 add up to 4100000000, whose half, 2050000000, fits again.
    const int32_t middle = static_cast<int32_t>((int64_t{range.start} + range.end) / 2);
    // Both ends are tried because they belong to the range. Each value is read back before the
    // next is set, so a mismatch points at one value.
    for (int32_t inside : {range.start, range.end, middle}) {
        int status = p.set(factor, inside);
        if (status != 0) {
            return fail("set_parameter",
                        "0 for " + std::to_string(inside) + " (inside " + rangeText(range) + ")",
                        "returned " + tool::describeDeviceStatus(status));
        }
        int32_t value = 0;
        status = p.get(factor, &value);
        if (status != 0 || value != inside) {
            return fail("get_parameter", "0 and " + std::to_string(inside) + ", the value set",
                        status != 0 ? "returned " + tool::describeDeviceStatus(status)
                                    : "read back " + std::to_string(value));
        }
    }
    std::vector<int32_t> outside;
    // A neighbour is tested only where one exists, since stepping past the int32_t limits would
    // overflow. A range of 0 to 200 gives -1 and 201; one that spans all of int32_t gives nothing
    // to refuse.
    if (range.start > std::numeric_limits<int32_t>::min()) outside.push_back(range.start - 1);
    if (range.end < std::numeric_limits<int32_t>::max()) outside.push_back(range.end + 1);
    for (int32_t value : outside) {
        int status = p.set(factor, value);
        // A positive result counts as accepted too, so only a negative one passes.
        if (status >= 0) {
            return fail("set_parameter",
                        "a negative error number for " + std::to_string(value) + " (outside " +
                            rangeText(range) + ")",
                        "returned " + std::to_string(status));
        }
    }
    return std::nullopt;
}

}  // namespace

Verdict checkParameters(const CheckContext& context) {
    std::optional<Verdict> verdict;
    ModelWatch* watch = openOfferedAndLoad(
        context, SOUND_TRIGGER_DEVICE_API_VERSION_1_3,
        "set_parameter, get_parameter or query_parameter",
        [](const struct sound_trigger_hw_device& d) {
            return d.set_parameter != nullptr && d.get_parameter != nullptr &&
                   d.query_parameter != nullptr;
        },
        &verdict);
    // A null watch means there is no loaded model to ask, and verdict then already holds the
    // reason.
    if (watch == nullptr) return *verdict;
    DeviceSession& session = *watch->session;
    // Made only after the load, because it copies the handle as it stands at this moment.
    const Parameters parameters{session.device(), watch->handle.load(), context.tracker};

    // Judged whether or not the module offers the threshold factor, so a module without that
    // parameter must still refuse the invalid one.
    verdict = judgeInvalid(parameters);
    sound_trigger_model_parameter_range_t range{};
    const int status = parameters.query(MODEL_PARAMETER_THRESHOLD_FACTOR, &range);
    // Uses the same rule as judgeInvalid: a parameter is on offer when the query returns 0 and the
    // range is not empty.
    const bool offered = status == 0 && range.start <= range.end;
    if (!verdict && offered) verdict = judgeRange(parameters, range);
    // Not offering the parameter is allowed, so it gives a skip, but only when no failure was
    // found before; a skip must not hide one.
    if (!verdict && !offered) {
        verdict = skip(
            "the module offers no range for MODEL_PARAMETER_THRESHOLD_FACTOR "
            "(query_parameter returned " +
            (status != 0 ? tool::describeDeviceStatus(status)
                         : "0 and the range " + rangeText(range)) +
            ")");
    }
    // Reached with every verdict, so the model is unloaded and the device closed after a failure
    // as well. The unload comes first, while the device is still open.
    session.unload(watch);
    session.close();
    return verdict ? *verdict : pass();
}

}  // namespace check
}  // namespace earshot
