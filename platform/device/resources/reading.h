// What every reader of resource bytes shares, and nothing else: the bounds-checked cursor, the
// reason handed back with a failure, and names compared as the platform compares them. A read
// past the end of the bytes is refused here, once, for every kind of resource.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "resources/resources.h"

namespace kdev::reading {

// Reads little-endian fields from a span; every read checks the bytes are there first and
// leaves the position unchanged when they are not.
class Cursor {
public:
    explicit Cursor(Bytes bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}

    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return pos_ <= bytes_.size() ? bytes_.size() - pos_ : 0; }

    bool u8(std::uint8_t& v) {
        if (remaining() < 1) return false;
        v = bytes_[pos_++];
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (remaining() < 2) return false;
        v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool i16(std::int16_t& v) {
        std::uint16_t u;
        if (!u16(u)) return false;
        v = static_cast<std::int16_t>(u);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (remaining() < 4) return false;
        v = static_cast<std::uint32_t>(bytes_[pos_]) |
            static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8 |
            static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16 |
            static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool skip(std::size_t n) {
        if (remaining() < n) return false;
        pos_ += n;
        return true;
    }
    // A NUL-terminated UTF-16 string; fails when no terminator lies inside the span.
    bool string(std::u16string& s) {
        std::size_t p = pos_;
        std::u16string out;
        for (;;) {
            if (p > bytes_.size() || bytes_.size() - p < 2) return false;
            char16_t c = static_cast<char16_t>(bytes_[p] | bytes_[p + 1] << 8);
            p += 2;
            if (c == 0) break;
            out.push_back(c);
        }
        s = std::move(out);
        pos_ = p;
        return true;
    }
    // Either 0xFFFF followed by an ordinal, or a NUL-terminated string.
    bool stringOrOrdinal(ResId& id) {
        std::size_t start = pos_;
        std::uint16_t first;
        if (!u16(first)) return false;
        if (first == 0xFFFF) {
            std::uint16_t n;
            if (!u16(n)) {
                pos_ = start;
                return false;
            }
            id = ResId::fromOrdinal(n);
            return true;
        }
        pos_ = start;
        std::u16string s;
        if (!string(s)) return false;
        id = ResId::fromName(s);
        return true;
    }
    // Dialog templates: 0 for none, 0xFFFF + ordinal, or a string.
    bool noneOrdinalOrString(ResId& id) {
        std::size_t start = pos_;
        std::uint16_t first;
        if (!u16(first)) return false;
        if (first == 0) {
            id = ResId::fromOrdinal(0);
            return true;
        }
        pos_ = start;
        return stringOrOrdinal(id);
    }
    // To the next multiple of four from the start of the span (or its end).
    void align4() { pos_ = std::min(bytes_.size(), (pos_ + 3) & ~std::size_t{3}); }

private:
    Bytes bytes_;
    std::size_t pos_;
};

inline bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

inline char16_t asciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

inline bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

}  // namespace kdev::reading
