// LegacyEvent<Record>: a legacy event laid out in memory the way a device hands it to a
// callback: the record at the start of one buffer, then `gap` unused bytes, then the opaque data
// bytes, with the record's data_offset and data_size saying where they are.
//
// Record is sound_trigger_model_event, sound_trigger_recognition_event or
// sound_trigger_phrase_recognition_event (whose data placement lives in its common part and
// counts from the start of the whole record). The buffer is owned by the LegacyEvent; the
// pointer from get() is valid for its life. Not thread-safe to change; any number of threads
// may read it (deliver it) at once.
#ifndef EARSHOT_TESTS_FAKE_LEGACY_EVENT_H
#define EARSHOT_TESTS_FAKE_LEGACY_EVENT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <system/sound_trigger.h>

namespace earshot {
namespace fake {

inline void setDataPlacement(sound_trigger_model_event* event, uint32_t offset, uint32_t size) {
    event->data_offset = offset;
    event->data_size = size;
}
inline void setDataPlacement(sound_trigger_recognition_event* event, uint32_t offset,
                             uint32_t size) {
    event->data_offset = offset;
    event->data_size = size;
}
inline void setDataPlacement(sound_trigger_phrase_recognition_event* event, uint32_t offset,
                             uint32_t size) {
    setDataPlacement(&event->common, offset, size);
}

// The model type of a legacy record as the 32-bit number it is. Devices pass on type values
// the legacy enum does not name; reading or writing such a value through the enum type would be
// undefined in C++, so these go through the bytes.
inline int32_t rawType(const sound_trigger_sound_model& model) {
    int32_t type;
    std::memcpy(&type, &model.type, sizeof(type));
    return type;
}
inline int32_t rawType(const sound_trigger_recognition_event& event) {
    int32_t type;
    std::memcpy(&type, &event.type, sizeof(type));
    return type;
}
inline void setRawType(sound_trigger_recognition_event* event, int32_t type) {
    static_assert(sizeof(event->type) == sizeof(type), "the legacy type is 32 bits");
    std::memcpy(&event->type, &type, sizeof(type));
}

template <typename Record>
class LegacyEvent {
  public:
    // Copies fields (its data_offset and data_size are replaced) and the data bytes.
    LegacyEvent(const Record& fields, const std::vector<uint8_t>& data, size_t gap = 0)
        : mDataOffset(sizeof(Record) + gap), mSize(mDataOffset + data.size()) {
        const size_t units = (mSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        mStorage.reset(new std::max_align_t[units ? units : 1]);
        std::memset(mStorage.get(), 0, units * sizeof(std::max_align_t));
        std::memcpy(get(), &fields, sizeof(Record));
        setDataPlacement(get(), static_cast<uint32_t>(mDataOffset),
                         static_cast<uint32_t>(data.size()));
        if (!data.empty()) std::memcpy(bytes() + mDataOffset, data.data(), data.size());
    }

    Record* get() { return reinterpret_cast<Record*>(mStorage.get()); }
    const Record* get() const { return reinterpret_cast<const Record*>(mStorage.get()); }
    Record* operator->() { return get(); }

    // Where the data bytes lie, for checks that the data reached a callback in place.
    const uint8_t* dataStart() const { return bytes() + mDataOffset; }

  private:
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(mStorage.get()); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(mStorage.get()); }

    size_t mDataOffset;
    size_t mSize;
    std::unique_ptr<std::max_align_t[]> mStorage;
};

using LegacyModelEvent = LegacyEvent<sound_trigger_model_event>;
using LegacyRecognitionEvent = LegacyEvent<sound_trigger_recognition_event>;
using LegacyPhraseRecognitionEvent = LegacyEvent<sound_trigger_phrase_recognition_event>;

}  // namespace fake
}  // namespace earshot

#endif  // EARSHOT_TESTS_FAKE_LEGACY_EVENT_H
