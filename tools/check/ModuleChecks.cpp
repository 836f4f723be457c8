// module.record and device.open: what the service reads of the module and device records.

#include <cstdio>
#include <cstring>

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

namespace {

// Pads to at least four digits, so version 0x103 prints as 0x0103. A full 32-bit tag takes eight
// digits, which with the prefix and the final null still fits in text.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

}  // namespace

// Binds the module without opening a device, so a failure here concerns the module record alone.
// The tests run from the tag to the id to the open method, and the first mismatch is the one
// reported.
Verdict checkModuleRecord(const CheckContext& context) {
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    std::string why;
    if (session.bindModule(&why) != 0) {
        return fail("hw_get_module_by_class",
                    "a module of class \"sound_trigger\", instance "
                    "\"primary\" (EARSHOT_MODULE_PATH, --module-path)",
                    "could not be loaded: " + why);
    }
    const struct hw_module_t* module = session.module();
    if (module->tag != HARDWARE_MODULE_TAG) {
        return fail("the module record", "tag " + hex(HARDWARE_MODULE_TAG),
                    "has tag " + hex(module->tag));
    }
    // The null test has to come first, as strcmp must not be given a null pointer.
    if (module->id == nullptr || std::strcmp(module->id, SOUND_TRIGGER_HARDWARE_MODULE_ID) != 0) {
        return fail("the module record", "id \"sound_trigger\"", "has another id");
    }
    // methods is tested before methods->open is read through it; the message then tells the two
    // cases apart.
    if (module->methods == nullptr || module->methods->open == nullptr) {
        return fail("the module record", "a methods table with open",
                    module->methods == nullptr ? "has no methods table" : "has no open method");
    }
    return pass();
}

// Opens the device and judges its record in one chain, where the first test that fails names the
// verdict. The later tests lean on the earlier ones: the version is known to be in range before it
// decides whether stop_all_recognitions must be there.
Verdict checkDeviceOpen(const CheckContext& context) {
    DeviceSession& session = DeviceSession::create(context.tracker, BlockLender::Mode::kHeap);
    std::string why;
    if (session.open(&why) != 0) {
        // A module that does not load is module.record's FAIL, not this check's.
        if (!session.bound()) return notLoaded(context, why);
        return fail(why);
    }
    const struct sound_trigger_hw_device* device = session.device();
    const struct hw_device_t& common = device->common;
    // Held in a variable and not returned from the branches, so that a device that fails a test
    // still reaches the close at the end.
    Verdict verdict = pass();
    if (common.tag != HARDWARE_DEVICE_TAG) {
        verdict = fail("open", "device tag " + hex(HARDWARE_DEVICE_TAG),
                       "stored a device with tag " + hex(common.tag));
    } else if (common.version < SOUND_TRIGGER_DEVICE_API_VERSION_1_0 ||
               common.version > SOUND_TRIGGER_DEVICE_API_VERSION_1_3) {
        verdict = fail("open", "a device version from 0x0100 to 0x0103",
                       "reported version " + hex(common.version) + ", which the service refuses");
    } else if (common.module != session.module()) {
        verdict = fail("open", "common.module pointing at the module record",
                       "stored another pointer there");
    } else if (common.close == nullptr) {
        verdict = fail("open", "common.close present", "left it null");
    } else if (device->get_properties == nullptr || device->load_sound_model == nullptr ||
               device->unload_sound_model == nullptr || device->start_recognition == nullptr ||
               device->stop_recognition == nullptr) {
        verdict = fail("open",
                       "get_properties, load_sound_model, unload_sound_model, start_recognition "
                       "and stop_recognition present",
                       "left at least one of them null");
    } else if (common.version >= SOUND_TRIGGER_DEVICE_API_VERSION_1_1 &&
               device->stop_all_recognitions == nullptr) {
        // Required from 1.1 on: a device at 0x0101 without it fails, while one at 0x0100 without
        // it passes.
        verdict = fail("open", "stop_all_recognitions present at version " + hex(common.version),
                       "left it null");
    } else if (common.version < SOUND_TRIGGER_DEVICE_API_VERSION_1_1 &&
               device->stop_all_recognitions != nullptr) {
        // Only a warning, since the method is extra at this version and nothing the service needs
        // is absent.
        verdict = warn("stop_all_recognitions is present at version " + hex(common.version) +
                       ", where the service never calls it: report 0x0101 or more if it works");
    }
    // Skipped when the device has no close method, a case the chain above has already turned into
    // a failure.
    if (common.close != nullptr) session.close();
    return verdict;
}

}  // namespace check
}  // namespace earshot
