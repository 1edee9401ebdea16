// Icons: a group (RT_GROUP_ICON) lists its images, each an icon resource (RT_ICON) by ordinal;
// loadIcon picks one by size and gives its colour with the transparency of its mask or its
// alpha. A group or image that does not hold together gives no icon.
#include "resources/dib_layout.h"
#include "resources/reading.h"

namespace kdev {

namespace {

// An icon image: colour rows, then the 1-bit AND mask (1 = transparent), both bottom-up.
std::optional<Image> decodeIconDib(Bytes dib) {
    std::optional<reading::DibLayout> l = reading::layoutDib(dib, true);
    if (!l) return std::nullopt;
    const std::size_t maskStride = (static_cast<std::size_t>(l->header.width) + 31) / 32 * 4;
    const std::size_t available = dib.size() - l->end;
    if (maskStride > available || static_cast<std::size_t>(l->rows) > available / maskStride)
        return std::nullopt;
    Image image = reading::decodeColour(dib, *l);

    // 32-bit images carry their own alpha; older ones leave it zero and rely on the mask.
    bool hasAlpha = false;
    if (l->header.bitsPerPixel == 32) {
        for (int y = 0; y < l->rows && !hasAlpha; ++y) {
            const std::uint8_t* row =
                dib.data() + l->bitsOffset + l->stride * static_cast<std::size_t>(y);
            for (int x = 0; x < image.width; ++x)
                if (row[4 * static_cast<std::size_t>(x) + 3] != 0) {
                    hasAlpha = true;
                    break;
                }
        }
    }
    for (int y = 0; y < image.height; ++y) {
        const int stored = image.height - 1 - y;
        const std::uint8_t* mask =
            dib.data() + l->end + maskStride * static_cast<std::size_t>(stored);
        const std::uint8_t* colour =
            dib.data() + l->bitsOffset + l->stride * static_cast<std::size_t>(stored);
        for (int x = 0; x < image.width; ++x) {
            bool opaque;
            if (hasAlpha)
                opaque = colour[4 * static_cast<std::size_t>(x) + 3] >= 0x80;
            else
                opaque = ((mask[x / 8] >> (7 - x % 8)) & 1) == 0;
            image.opaque[static_cast<std::size_t>(y) * image.width + x] = opaque ? 1 : 0;
        }
    }
    return image;
}

}  // namespace

std::optional<Image> loadIcon(const ResourceImage& image, const ResId& group, int size) {
    const ResourceEntry* dir = image.find(ResId::fromPointer(RT_GROUP_ICON), group);
    if (!dir) return std::nullopt;
    reading::Cursor c(dir->data);
    std::uint16_t reserved, type, count;
    if (!c.u16(reserved) || !c.u16(type) || !c.u16(count)) return std::nullopt;
    if (reserved != 0 || type != 1 || count == 0 || c.remaining() / 14 < count) return std::nullopt;

    int bestSize = 0;
    std::uint16_t bestId = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t width, height, colours, zero;
        std::uint16_t planes, bits, id;
        std::uint32_t bytes;
        if (!c.u8(width) || !c.u8(height) || !c.u8(colours) || !c.u8(zero) || !c.u16(planes) ||
            !c.u16(bits) || !c.u32(bytes) || !c.u16(id))
            return std::nullopt;
        const int w = width ? width : 256;
        // Largest not above the wanted size; failing that, the smallest.
        const bool better = bestSize == 0 || (w <= size ? (bestSize > size || w > bestSize)
                                                        : (bestSize > size && w < bestSize));
        if (better) {
            bestSize = w;
            bestId = id;
        }
    }
    const ResourceEntry* entry =
        image.find(ResId::fromPointer(RT_ICON), ResId::fromOrdinal(bestId));
    if (!entry) return std::nullopt;
    return decodeIconDib(entry->data);
}

}  // namespace kdev
