// The source positions of a resampling effect's pixels, kept by an effect object between its
// calls. Video repeats a frame size and parameters frame after frame; from the second call with
// the same ones the effect stores the positions it computes, and later calls resample through
// them instead of computing them again. One set is kept at a time, two words a pixel of its frame,
// for the last key; any other key, and any call that fails, lets it go.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/Device.h"

namespace vexlor {

class PositionCache {
public:
    // What the positions depend on: the effect, the frame's sides and the parameters, as words.
    using Key = std::array<uint32_t, 10>;

    template <class... Values>
    static Key KeyOf(Values... values) {
        static_assert(sizeof...(Values) <= std::tuple_size_v<Key> && ((sizeof(Values) == sizeof(uint32_t)) && ...));
        Key key{};
        std::size_t k = 0;
        // Floats as their bits: a parameter compares equal only to itself.
        ((std::memcpy(&key[k++], &values, sizeof(uint32_t))), ...);
        return key;
    }

    // The columns and then the rows (16.16) of the `pixels` pixels kept for `key`, or null.
    const int32_t* Kept(const Key& key) const { return filled_ && key == key_ ? buffer_.as<int32_t>() : nullptr; }

    // Room for the positions of `pixels` pixels under `key` when the last call had the same key,
    // null otherwise (the key is remembered). False only when the device is out of memory.
    bool Reserve(const Key& key, int64_t pixels, int32_t** room) {
        *room = nullptr;
        if (!(seen_ && key == key_)) {
            Forget();
            key_ = key, seen_ = true;
            return true;
        }
        if (!buffer_.Allocate(static_cast<std::size_t>(pixels) * 2 * sizeof(int32_t))) {
            Forget();
            return false;
        }
        // The call fills the room; a call that fails is forgotten (Forget) before the next one.
        filled_ = true;
        *room = buffer_.as<int32_t>();
        return true;
    }

    void Forget() {
        buffer_.Release();
        seen_ = filled_ = false;
    }

private:
    Key key_{};
    bool seen_ = false, filled_ = false;
    device::DeviceBuffer buffer_;
};

}  // namespace vexlor
