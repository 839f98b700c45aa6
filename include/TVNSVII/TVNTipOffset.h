// The stylus tip record. Its name is 2-byte char16_t, as in the probe parameter files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace TVNSVII {

class CTipOffset {
public:
    static constexpr std::size_t kNameLength = 16;  // wide characters, terminator included

    uint32_t kind = 0;    // 0 none given, 1 vertical at the bottom, 2 vertical at the top,
                          // 3 horizontal; the probe parameter file also uses it as slot number
    float length = 0.0f;  // the fourth value, stored first (mm)
    float x = 0.0f;       // tip offset (mm)
    float y = 0.0f;
    float z = 0.0f;
    char16_t name[kNameLength] = {u'O', u'E', u'M', u'\0'};  // the rest is zero as well
    uint32_t id = 0;

    CTipOffset() = default;
    CTipOffset(const CTipOffset& other) { assign(other); }
    CTipOffset& operator=(const CTipOffset& other) {
        if (this != &other) assign(other);
        return *this;
    }

    // The name up to its terminator, never more than kNameLength characters.
    std::u16string getName() const { return std::u16string(name, nameLength(name)); }

    // Stores at most kNameLength - 1 characters and the terminator; the rest is zeroed.
    void setName(std::u16string_view text) {
        const std::size_t n = text.size() < kNameLength - 1 ? text.size() : kNameLength - 1;
        for (std::size_t i = 0; i < kNameLength; ++i) name[i] = i < n ? text[i] : u'\0';
    }

private:
    static std::size_t nameLength(const char16_t* text) {
        std::size_t n = 0;
        while (n < kNameLength && text[n] != u'\0') ++n;
        return n;
    }

    // The name travels as a string: characters after its terminator are not carried over, and a
    // name that fills all 16 characters without a terminator is copied whole, never over-read.
    void assign(const CTipOffset& other) {
        kind = other.kind;
        length = other.length;
        x = other.x;
        y = other.y;
        z = other.z;
        const std::size_t n = nameLength(other.name);
        for (std::size_t i = 0; i < kNameLength; ++i) name[i] = i < n ? other.name[i] : u'\0';
        id = other.id;
    }
};

static_assert(std::is_standard_layout_v<CTipOffset>);
static_assert(sizeof(CTipOffset) == 56);
static_assert(offsetof(CTipOffset, length) == 4);
static_assert(offsetof(CTipOffset, x) == 8);
static_assert(offsetof(CTipOffset, y) == 12);
static_assert(offsetof(CTipOffset, z) == 16);
static_assert(offsetof(CTipOffset, name) == 20);
static_assert(offsetof(CTipOffset, id) == 52);

}  // namespace TVNSVII
