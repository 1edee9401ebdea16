// The module's table of resources: names (ordinals, strings, "#123"), the .res image read into
// entries and looked up by type and name, and the store that registers modules and hands out
// the handles of resources, icons, bitmaps and brushes. Each kind's decoder has a file of its
// own (resources.h lists them); what they share to read bytes safely is in reading.h.
#include "resources/resources.h"

#include <algorithm>
#include <utility>

#include "resources/reading.h"

namespace kdev {

// ---------------------------------------------------------------------------------------------
// Resource names.

ResId ResId::fromOrdinal(std::uint16_t n) {
    ResId id;
    id.isOrdinal = true;
    id.ordinal = n;
    return id;
}

ResId ResId::fromName(std::u16string_view s) {
    ResId id;
    id.isOrdinal = false;
    id.name = std::u16string(s);
    return id;
}

ResId ResId::fromPointer(LPCWSTR p) {
    if (IS_INTRESOURCE(p))
        return fromOrdinal(static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p)));
    std::u16string_view s(p);
    // "#123" names the ordinal 123.
    if (s.size() > 1 && s.size() <= 6 && s[0] == u'#') {
        unsigned n = 0;
        bool digits = true;
        for (char16_t ch : s.substr(1)) {
            if (ch < u'0' || ch > u'9') {
                digits = false;
                break;
            }
            n = n * 10 + (ch - u'0');
        }
        if (digits && n <= 0xFFFF) return fromOrdinal(static_cast<std::uint16_t>(n));
    }
    return fromName(s);
}

bool ResId::matches(const ResId& other) const {
    if (isOrdinal != other.isOrdinal) return false;
    if (isOrdinal) return ordinal == other.ordinal;
    return reading::equalsIgnoreAsciiCase(name, other.name);
}

// ---------------------------------------------------------------------------------------------
// The .res image: a leading empty entry, then one entry per resource, each a header (sizes,
// type, name, flags, language) and its data, both starting on a four-byte boundary.

std::optional<ResourceImage> ResourceImage::parse(Bytes image, std::string* error) {
    ResourceImage result;
    std::size_t pos = 0;
    bool first = true;
    auto failAt = [&](std::size_t at, const std::string& what) {
        reading::fail(error, "resource entry at offset " + std::to_string(at) + ": " + what);
        return std::nullopt;
    };
    if (image.empty()) {
        reading::fail(error, "empty resource image");
        return std::nullopt;
    }
    while (pos < image.size()) {
        const std::size_t start = pos;
        reading::Cursor c(image, start);
        std::uint32_t dataSize, headerSize;
        if (!c.u32(dataSize) || !c.u32(headerSize)) return failAt(start, "header truncated");
        if (headerSize < 32)
            return failAt(start, "header size " + std::to_string(headerSize) + " too small");
        if (headerSize > image.size() - start) return failAt(start, "header runs past the end");

        reading::Cursor h(image.subspan(start, headerSize), 8);
        ResourceEntry entry;
        std::uint32_t dataVersion, version, characteristics;
        std::uint16_t memoryFlags;
        if (!h.stringOrOrdinal(entry.type) || !h.stringOrOrdinal(entry.name))
            return failAt(start, "type or name runs past the header");
        h.align4();
        if (!h.u32(dataVersion) || !h.u16(memoryFlags) || !h.u16(entry.language) ||
            !h.u32(version) || !h.u32(characteristics))
            return failAt(start, "header fields run past the header size");
        if (dataSize > image.size() - start - headerSize)
            return failAt(start, "data runs past the end");
        entry.data = image.subspan(start + headerSize, dataSize);

        if (first) {
            if (dataSize != 0 || !entry.type.isOrdinal || entry.type.ordinal != 0 ||
                !entry.name.isOrdinal || entry.name.ordinal != 0)
                return failAt(start, "not a 32-bit resource image (no leading empty entry)");
            first = false;
        } else {
            result.entries_.push_back(std::move(entry));
        }
        pos = start + headerSize + dataSize;
        // The last entry's padding may be missing.
        pos = std::min(image.size(), (pos + 3) & ~std::size_t{3});
    }
    return result;
}

const ResourceEntry* ResourceImage::find(const ResId& type, const ResId& name) const {
    for (const ResourceEntry& e : entries_)
        if (e.type.matches(type) && e.name.matches(name)) return &e;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The store. Handles are small numbers in a range of their own per kind, so one of the wrong
// kind is never mistaken for another.

namespace {

constexpr std::uintptr_t kInstanceBase = 0x00400000;
constexpr std::uintptr_t kInstanceStep = 0x00010000;
constexpr std::size_t kMaxModules = 0xC0;  // instances stay below the resource range
constexpr std::uintptr_t kResourceBase = 0x01000000;
constexpr std::uintptr_t kIconBase = 0x02000000;
constexpr std::uintptr_t kBitmapBase = 0x03000000;
constexpr std::uintptr_t kBrushBase = 0x04000000;
constexpr std::uintptr_t kRangeSize = 0x01000000;

template <typename H>
H makeHandle(std::uintptr_t value) {
    return reinterpret_cast<H>(value);
}

// The index of a handle inside its kind's range, or nullopt when it belongs to another.
std::optional<std::uintptr_t> indexIn(const void* handle, std::uintptr_t base) {
    const auto v = reinterpret_cast<std::uintptr_t>(handle);
    if (v <= base || v >= base + kRangeSize) return std::nullopt;
    return v - base - 1;
}

// The objects of one kind, behind handles base+1, base+2, ...: a handle is never handed out
// twice, and one of another kind finds nothing.
template <typename T>
class HandleTable {
public:
    explicit HandleTable(std::uintptr_t base) : base_(base) {}

    // The new object's handle, or null once the kind's range is used up.
    template <typename H>
    H add(T object) {
        if (next_ + 1 >= kRangeSize) return nullptr;
        const std::uintptr_t index = next_++;
        objects_.emplace(index, std::move(object));
        return makeHandle<H>(base_ + index + 1);
    }
    const T* find(const void* handle) const {
        std::optional<std::uintptr_t> index = indexIn(handle, base_);
        if (!index) return nullptr;
        auto it = objects_.find(*index);
        return it == objects_.end() ? nullptr : &it->second;
    }
    bool erase(const void* handle) {
        std::optional<std::uintptr_t> index = indexIn(handle, base_);
        return index && objects_.erase(*index) == 1;
    }

private:
    std::uintptr_t base_;
    std::uintptr_t next_ = 0;
    std::map<std::uintptr_t, T> objects_;
};

}  // namespace

struct ResourceStore::State {
    struct Module {
        std::vector<std::uint8_t> bytes;  // our own copy: loaded resources outlive the caller's
        ResourceImage image;
    };
    std::vector<std::unique_ptr<Module>> modules;
    // HRSRC n+1 is resources[n]: (module, entry) pairs handed out by find.
    std::vector<std::pair<std::size_t, std::size_t>> resources;
    HandleTable<Image> icons{kIconBase};
    HandleTable<BitmapObject> bitmaps{kBitmapBase};
};

ResourceStore::ResourceStore() : state_(std::make_unique<State>()) {}
ResourceStore::~ResourceStore() = default;

HINSTANCE ResourceStore::addModule(Bytes image, std::string* error) {
    if (state_->modules.size() >= kMaxModules) {
        reading::fail(error, "too many modules");
        return nullptr;
    }
    auto module = std::make_unique<State::Module>();
    module->bytes.assign(image.begin(), image.end());
    std::optional<ResourceImage> parsed = ResourceImage::parse(module->bytes, error);
    if (!parsed) return nullptr;
    module->image = std::move(*parsed);
    state_->modules.push_back(std::move(module));
    return makeHandle<HINSTANCE>(kInstanceBase + kInstanceStep * (state_->modules.size() - 1));
}

const ResourceImage* ResourceStore::module(HINSTANCE instance) const {
    const auto v = reinterpret_cast<std::uintptr_t>(instance);
    if (v < kInstanceBase || (v - kInstanceBase) % kInstanceStep != 0) return nullptr;
    const std::size_t index = (v - kInstanceBase) / kInstanceStep;
    if (index >= state_->modules.size()) return nullptr;
    return &state_->modules[index]->image;
}

HINSTANCE ResourceStore::mainModule() const {
    return state_->modules.empty() ? nullptr : makeHandle<HINSTANCE>(kInstanceBase);
}

HRSRC ResourceStore::find(HINSTANCE instance, const ResId& name, const ResId& type) {
    const ResourceImage* image = module(instance);
    if (!image) return nullptr;
    const ResourceEntry* e = image->find(type, name);
    if (!e) return nullptr;
    const std::size_t moduleIndex =
        (reinterpret_cast<std::uintptr_t>(instance) - kInstanceBase) / kInstanceStep;
    const std::size_t entryIndex = static_cast<std::size_t>(e - image->entries().data());
    const std::pair<std::size_t, std::size_t> key{moduleIndex, entryIndex};
    auto& list = state_->resources;
    auto it = std::find(list.begin(), list.end(), key);
    if (it == list.end()) {
        if (list.size() + 1 >= kRangeSize) return nullptr;
        list.push_back(key);
        it = list.end() - 1;
    }
    return makeHandle<HRSRC>(kResourceBase + static_cast<std::uintptr_t>(it - list.begin()) + 1);
}

const ResourceEntry* ResourceStore::entry(HRSRC resource) const {
    std::optional<std::uintptr_t> index = indexIn(resource, kResourceBase);
    if (!index || *index >= state_->resources.size()) return nullptr;
    const auto [moduleIndex, entryIndex] = state_->resources[*index];
    return &state_->modules[moduleIndex]->image.entries()[entryIndex];
}

std::optional<Bytes> ResourceStore::bytesFrom(const void* p) const {
    if (!p) return std::nullopt;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (const auto& module : state_->modules) {
        for (const ResourceEntry& e : module->image.entries()) {
            const auto begin = reinterpret_cast<std::uintptr_t>(e.data.data());
            if (address >= begin && address - begin < e.data.size())
                return e.data.subspan(address - begin);
        }
    }
    return std::nullopt;
}

HICON ResourceStore::addIcon(Image image) { return state_->icons.add<HICON>(std::move(image)); }

const Image* ResourceStore::icon(HICON icon) const { return state_->icons.find(icon); }

HBITMAP ResourceStore::addBitmap(BitmapObject bitmap) {
    return state_->bitmaps.add<HBITMAP>(std::move(bitmap));
}

const BitmapObject* ResourceStore::bitmap(HBITMAP bitmap) const {
    return state_->bitmaps.find(bitmap);
}

bool ResourceStore::deleteObject(HGDIOBJ object) { return state_->bitmaps.erase(object); }

HBRUSH ResourceStore::stockBrush(int index) const {
    if (index != WHITE_BRUSH && index != BLACK_BRUSH) return nullptr;
    return makeHandle<HBRUSH>(kBrushBase + static_cast<std::uintptr_t>(index) + 1);
}

std::optional<COLORREF> ResourceStore::brushColor(HBRUSH brush) const {
    if (brush == stockBrush(WHITE_BRUSH)) return COLORREF{0xFFFFFF};
    if (brush == stockBrush(BLACK_BRUSH)) return COLORREF{0};
    return std::nullopt;
}

}  // namespace kdev
