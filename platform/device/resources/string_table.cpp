// Strings: block n of type 6 holds strings 16(n-1) to 16(n-1)+15, each a length and that many
// UTF-16 units, no terminator. A block whose lengths run past its bytes gives no string.
#include "resources/reading.h"

namespace kdev {

std::optional<std::u16string> loadString(const ResourceImage& image, unsigned id) {
    if (id > 0xFFFF) return std::nullopt;
    const ResourceEntry* block = image.find(
        ResId::fromPointer(RT_STRING), ResId::fromOrdinal(static_cast<std::uint16_t>(id / 16 + 1)));
    if (!block) return std::nullopt;
    reading::Cursor c(block->data);
    std::optional<std::u16string> found;
    for (unsigned i = 0; i < 16; ++i) {
        std::uint16_t length;
        if (!c.u16(length) || c.remaining() / 2 < length) return std::nullopt;
        if (i == id % 16 && length > 0) {
            std::u16string s(length, u'\0');
            const std::uint8_t* p = block->data.data() + c.pos();
            for (std::size_t k = 0; k < length; ++k)
                s[k] = static_cast<char16_t>(p[2 * k] | p[2 * k + 1] << 8);
            found = std::move(s);
        }
        c.skip(std::size_t{length} * 2);
    }
    return found;
}

}  // namespace kdev
