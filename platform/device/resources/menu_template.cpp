// Menus: a version word (0), the size of the header that follows, then the items, a pop-up's
// own items after it, each level ended by the item flagged last. A template that runs out
// before every level has ended, or nests too deeply, gives no menu.
#include "resources/reading.h"

namespace kdev {

namespace {

constexpr std::uint16_t kMfPopup = 0x0010;
constexpr std::uint16_t kMfEnd = 0x0080;
constexpr std::uint16_t kMfSeparator = 0x0800;
constexpr int kMaxMenuDepth = 8;

// Items up to and including the one flagged as the last of its level.
bool parseMenuItems(reading::Cursor& c, int depth, std::vector<MenuItem>& items) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        std::uint16_t flags;
        if (!c.u16(flags)) return false;
        MenuItem item;
        if (flags & kMfPopup) {
            item.popup = true;
            if (!c.string(item.text)) return false;
            if (!parseMenuItems(c, depth + 1, item.children)) return false;
        } else {
            if (!c.u16(item.id) || !c.string(item.text)) return false;
            item.separator = (flags & kMfSeparator) != 0 || (item.id == 0 && item.text.empty());
        }
        items.push_back(std::move(item));
        if (flags & kMfEnd) return true;
    }
}

}  // namespace

std::optional<std::vector<MenuItem>> parseMenu(Bytes menu) {
    reading::Cursor c(menu);
    std::uint16_t version, offset;
    if (!c.u16(version) || !c.u16(offset) || version != 0 || !c.skip(offset)) return std::nullopt;
    std::vector<MenuItem> items;
    if (!parseMenuItems(c, 0, items)) return std::nullopt;
    return items;
}

}  // namespace kdev
