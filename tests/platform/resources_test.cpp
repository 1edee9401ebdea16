// The resource reader: the program's compiled .res image, then hand-made and damaged inputs.
// Damaged inputs are always copied into a buffer of their own exact size, so a read past the
// end is caught by AddressSanitizer; those that end on an odd byte are also put right before
// an unreadable page, so that a read one byte too far crashes any build.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "resources/resources.h"
#include "core/screen.h"
#include "resources/resource.h"
#include "res_builder.h"

namespace kdev {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Reads the compiled .res file once, on first use, and keeps the bytes for every test. If the file
// cannot be opened, the iterator range is empty, so the result is an empty vector. The bytes must
// outlive programImage, whose entries point into them.
const ByteVector& programRes() {
    static const ByteVector bytes = [] {
        std::ifstream in(KESTROVA_RES_FILE, std::ios::binary);
        return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Parses programRes once. On failure it records a non-fatal test failure and keeps an empty image,
// so the tests that use it find no entries instead of reading an empty optional.
const ResourceImage& programImage() {
    static const ResourceImage image = [] {
        std::string error;
        std::optional<ResourceImage> parsed = ResourceImage::parse(programRes(), &error);
        if (!parsed) ADD_FAILURE() << "program .res: " << error;
        return parsed.value_or(ResourceImage{});
    }();
    return image;
}

// Returns a copy of the entry's bytes from the program image, or an empty vector when the type and
// name match nothing, so callers can check a size instead of testing for null.
ByteVector resourceData(LPCWSTR type, const ResId& name) {
    const ResourceEntry* e = programImage().find(ResId::fromPointer(type), name);
    if (!e) return {};
    return ByteVector(e->data.begin(), e->data.end());
}

// Copies the first `length` bytes into a vector of exactly that size. The fresh allocation is what
// puts a cut input's end where AddressSanitizer sees it. Precondition: length is at most
// bytes.size().
ByteVector prefix(const ByteVector& bytes, std::size_t length) {
    return ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

using Writer = fixture::ByteWriter;

// Turns a ResId into the builder's name form: the ordinal when it has one, otherwise the text.
fixture::ResName resName(const ResId& id) {
    if (id.isOrdinal) return id.ordinal;
    return id.name;
}

using Entries = std::vector<std::pair<std::pair<ResId, ResId>, ByteVector>>;

// Adds the entries to a builder in the order given, type first and then name, each with its data.
fixture::ResBuilder resOf(const Entries& entries) {
    fixture::ResBuilder res;
    for (const auto& [id, data] : entries) res.add(resName(id.first), resName(id.second), data);
    return res;
}

// A .res image of the entries, padded as a resource compiler writes it.
ByteVector makeRes(const Entries& entries) { return resOf(entries).padded(); }

// A .res image together with the bytes its entries point into.
class ParsedRes {
public:
    // bytes_ is declared before image_, so it is filled before the parse runs, and the parsed
    // entries point into bytes_. Copying is deleted because a copy's image would still point into
    // the original's bytes.
    explicit ParsedRes(ByteVector bytes)
        : bytes_(std::move(bytes)), image_(ResourceImage::parse(bytes_)) {}
    ParsedRes(const ParsedRes&) = delete;
    ParsedRes& operator=(const ParsedRes&) = delete;
    // True only if the bytes parsed. Dereferencing is valid only then.
    explicit operator bool() const { return image_.has_value(); }
    const ResourceImage& operator*() const { return *image_; }

private:
    ByteVector bytes_;
    std::optional<ResourceImage> image_;
};

// ---------------------------------------------------------------------------------------------
// The program's own resources.

TEST(ProgramResources, StringsForTitleAndClass) {
    // Ids 1 and 3 hold text. Id 2 lies in the same 16-id block but is empty, which also gives
    // nullopt. Id 16 belongs to the second block (ids 16 to 31), which the image does not have.
    EXPECT_EQ(loadString(programImage(), 1), u"Kestrova");
    EXPECT_EQ(loadString(programImage(), 3), u"KESTROVA");
    EXPECT_EQ(loadString(programImage(), 2), std::nullopt);   // in the block, empty
    EXPECT_EQ(loadString(programImage(), 16), std::nullopt);  // no such block
}

// The program's menu 102 has one top-level pop-up, and its items must come in this order with
// these command ids.
TEST(ProgramResources, ToolsMenuItemsInOrder) {
    std::optional<std::vector<MenuItem>> menu =
        parseMenu(resourceData(RT_MENU, ResId::fromOrdinal(102)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 1u);
    const MenuItem& tools = (*menu)[0];
    EXPECT_TRUE(tools.popup);
    EXPECT_EQ(tools.text, u"Tools");
    struct Expected {
        std::u16string text;
        std::uint16_t id;
        bool separator;
    };
    // The separator has no text and id 0. All other items carry a command id.
    const Expected expected[] = {
        {u"BitBlt", CMD_BITBLT, false},
        {u"Lines", CMD_LINES, false},
        {u"Circles", CMD_CIRCLES, false},
        {u"Clear Screen", CMD_CLEAR, false},
        {u"", 0, true},
        {u"About", CMD_ABOUT, false},
        {u"Exit", CMD_EXIT, false},
    };
    // Sizes are checked first, so the loop below never indexes past the menu's children.
    ASSERT_EQ(tools.children.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tools.children[i].text, expected[i].text);
        EXPECT_EQ(tools.children[i].id, expected[i].id);
        EXPECT_EQ(tools.children[i].separator, expected[i].separator);
        EXPECT_FALSE(tools.children[i].popup);
    }
}

// The first half reads the raw group directory: a 6-byte header whose byte 4 is the image count,
// then one 14-byte entry per image. The second half asks loadIcon for sizes and checks which image
// it picks. An exact size is taken. 24, equally far from 32 and 16, gets 16. 8, below both, gets
// 16, and 48, above both, gets 32.
TEST(ProgramResources, IconGroupHasBothSizes) {
    // The group directory: two 16-colour images, 32 and 16 pixels square.
    ByteVector dir = resourceData(RT_GROUP_ICON, ResId::fromOrdinal(101));
    // 6 header bytes plus 2 × 14 entry bytes: 34.
    ASSERT_EQ(dir.size(), 6u + 2 * 14);
    EXPECT_EQ(dir[4], 2);
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t* e = dir.data() + 6 + 14 * i;
        EXPECT_EQ(e[0], i == 0 ? 32 : 16);
        EXPECT_EQ(e[1], i == 0 ? 32 : 16);
        EXPECT_EQ(e[2], 16);  // colours
        EXPECT_EQ(e[6], 4);   // bits per pixel
    }
    struct Case {
        int wanted;
        int got;
    };
    for (Case c : {Case{32, 32}, Case{16, 16}, Case{24, 16}, Case{8, 16}, Case{48, 32}}) {
        SCOPED_TRACE(c.wanted);
        std::optional<Image> icon = loadIcon(programImage(), ResId::fromOrdinal(101), c.wanted);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, c.got);
        EXPECT_EQ(icon->height, c.got);
        // One pixel and one opacity flag per position, for example 16 × 16 = 256 of each.
        ASSERT_EQ(icon->pixels.size(), std::size_t(c.got * c.got));
        ASSERT_EQ(icon->opaque.size(), std::size_t(c.got * c.got));
        // A round badge: corners see through, the middle is drawn.
        EXPECT_EQ(icon->opaque[0], 0);
        EXPECT_EQ(icon->opaque[std::size_t(c.got * c.got - 1)], 0);
        // The centre pixel: for 32, 16 × 32 + 16 = 528; for 16, 8 × 16 + 8 = 136.
        EXPECT_EQ(icon->opaque[std::size_t(c.got / 2 * c.got + c.got / 2)], 1);
    }
    // 102 is the menu's ordinal, and no icon group has it, so no image is loaded.
    EXPECT_FALSE(loadIcon(programImage(), ResId::fromOrdinal(102), 32));
}

// The name is found although it is written in lower case here, because names match without regard
// to case. 53860 bytes = 40 header bytes + 53820 pixel bytes. At 24 bits a 155-pixel row is 465
// bytes, rounded up to a multiple of 4: 468. 468 × 115 rows = 53820.
TEST(ProgramResources, ParrotBitmap) {
    const ResourceEntry* e =
        programImage().find(ResId::fromPointer(RT_BITMAP), ResId::fromName(u"parrot"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->data.size(), 53860u);
    std::optional<DibHeader> h = parseDib(e->data);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->headerSize, 40u);
    EXPECT_EQ(h->width, 155);
    EXPECT_EQ(h->height, 115);
    EXPECT_EQ(h->bitsPerPixel, 24);
    EXPECT_EQ(h->compression, 0u);
    EXPECT_EQ(h->paletteEntries, 0u);
    // Bytes 20, 24 and 28 of the 40-byte header are the image size and the horizontal and vertical
    // pixels per metre, which parseDib does not expose.
    const std::uint8_t* d = e->data.data();
    std::uint32_t rowBytes, ppmX, ppmY;
    std::memcpy(&rowBytes, d + 20, 4);
    std::memcpy(&ppmX, d + 24, 4);
    std::memcpy(&ppmY, d + 28, 4);
    EXPECT_EQ(rowBytes, 53820u);
    EXPECT_EQ(ppmX, 4724u);
    EXPECT_EQ(ppmY, 4724u);

    // Bottom-up: the top-left pixel is the first triple of the last stored row.
    std::optional<Image> image = decodeDib(e->data);
    ASSERT_TRUE(image);
    // The last stored row starts at 40 + 114 × 468. Each stored triple is blue, green, red, and
    // the decoded pixel holds red in its low byte, as kRed = 0x0000FF elsewhere shows.
    const std::uint8_t* top = d + 40 + 114 * 468;
    EXPECT_EQ(image->pixels[0], std::uint32_t(top[2] | top[1] << 8 | top[0] << 16));
    // The first stored row is the bottom one. Its last pixel, column 154, starts at 40 + 154 × 3 =
    // 502.
    const std::uint8_t* bottomRight = d + 40 + 154 * 3;
    EXPECT_EQ(image->pixels.back(),
              std::uint32_t(bottomRight[2] | bottomRight[1] << 8 | bottomRight[0] << 16));
}

// The upper-case name finds the same entry as "parrot" above.
TEST(ProgramResources, ShortenedParrotIsRefused) {
    const ByteVector parrot = resourceData(RT_BITMAP, ResId::fromName(u"PARROT"));
    ASSERT_EQ(parrot.size(), 53860u);
    // Every cut inside the header, then through the rows, and one byte short.
    for (std::size_t length = 0; length < parrot.size(); length += length < 64 ? 1 : 97) {
        ByteVector cut = prefix(parrot, length);
        EXPECT_FALSE(parseDib(cut)) << "cut at " << length;
        EXPECT_FALSE(decodeDib(cut)) << "cut at " << length;
    }
    // The stride of 97 from 64 never lands on 53859, so the cut one byte short is tried on its
    // own.
    EXPECT_FALSE(parseDib(prefix(parrot, parrot.size() - 1)));
}

// Reads the About dialog template and checks its header, font and each control against fixed
// numbers.
TEST(ProgramResources, AboutDialogTemplate) {
    std::string error;
    std::optional<DialogTemplate> d =
        parseDialogTemplate(resourceData(RT_DIALOG, ResId::fromOrdinal(103)), &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->style, 0x80C00840u);
    EXPECT_EQ(d->exStyle, 0x80000000u);
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 0);
    EXPECT_EQ(d->cx, 139);
    EXPECT_EQ(d->cy, 106);
    // Ordinal 0 for menu and class means the template names neither.
    EXPECT_TRUE(d->menu.isOrdinal && d->menu.ordinal == 0);
    EXPECT_TRUE(d->className.isOrdinal && d->className.ordinal == 0);
    EXPECT_EQ(d->title, u"About Kestrova");
    EXPECT_TRUE(d->hasFont);
    EXPECT_EQ(d->pointSize, 8);
    EXPECT_EQ(d->faceName, u"System");

    struct Expected {
        std::uint16_t cls;  // predefined class
        std::uint16_t id;
        std::int16_t x, y, cx, cy;
        std::uint32_t style;
        std::u16string text;  // empty: the icon's ordinal
    };
    // Class 0x82 is what predefinedClass gives for a static and 0x80 for a button (see
    // PredefinedClasses). 0xFFFF is the id of each control that sends no command.
    const Expected expected[] = {
        {0x82, 0xFFFF, 10, 5, 20, 20, 0x50000003, u""},
        {0x82, 0xFFFF, 39, 10, 93, 8, 0x50020080, u"Kestrova Version 1.1"},
        {0x82, 0xFFFF, 20, 35, 95, 8, 0x50020001, u"By the Kestrova team"},
        {0x80, 1, 42, 84, 50, 14, 0x50010000, u"OK"},
        {0x82, 0xFFFF, 5, 50, 126, 25, 0x50020001,
         u"Cat photograph (CC0) by\nStefan van der Walt\nscikit-image.org"},
    };
    ASSERT_EQ(d->controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const DialogControl& c = d->controls[i];
        const Expected& e = expected[i];
        EXPECT_EQ(predefinedClass(c.className), e.cls);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.cx, e.cx);
        EXPECT_EQ(c.cy, e.cy);
        EXPECT_EQ(c.style, e.style);
        EXPECT_EQ(c.exStyle, 0u);
        EXPECT_TRUE(c.creationData.empty());
        // An empty expected text stands for the icon group's ordinal, 101, in place of a text.
        if (e.text.empty()) {
            EXPECT_TRUE(c.text.isOrdinal);
            EXPECT_EQ(c.text.ordinal, 101);
        } else {
            EXPECT_FALSE(c.text.isOrdinal);
            EXPECT_EQ(c.text.name, e.text);
        }
    }
}

// Every byte of the About dialog, as the template was first written (styles in hex): the
// header, no menu, the standard class, the title and font, then each control on a 4-byte
// boundary with its class by name (in capitals, as windres writes it too), its text or icon
// ordinal, and no creation data. The .rc names its styles; this holds them to the numbers.
TEST(ProgramResources, AboutDialogBytes) {
    // Header: style, extended style, 5 controls, x and y 0, then 139 by 106. Then menu 0 and class
    // 0, the title, and the font's point size and face name.
    Writer w;
    w.u32(0x80C00840).u32(0x80000000).u16(5).u16(0).u16(0).u16(139).u16(106);
    w.u16(0).u16(0).str(u"About Kestrova").u16(8).str(u"System");
    struct Control {
        std::uint32_t style;
        std::uint16_t x, y, cx, cy, id;
        std::u16string_view cls;
        std::u16string_view text;  // empty: icon 101's ordinal
    };
    const Control controls[] = {
        {0x50000003, 10, 5, 20, 20, 0xFFFF, u"STATIC", u""},
        {0x50020080, 39, 10, 93, 8, 0xFFFF, u"STATIC", u"Kestrova Version 1.1"},
        {0x50020001, 20, 35, 95, 8, 0xFFFF, u"STATIC", u"By the Kestrova team"},
        {0x50010000, 42, 84, 50, 14, 1, u"BUTTON", u"OK"},
        {0x50020001, 5, 50, 126, 25, 0xFFFF, u"STATIC",
         u"Cat photograph (CC0) by\nStefan van der Walt\nscikit-image.org"},
    };
    for (const Control& c : controls) {
        // Each control starts on a 4-byte boundary: style, extended style 0, position and size,
        // id, then the class name.
        w.align4().u32(c.style).u32(0).u16(c.x).u16(c.y).u16(c.cx).u16(c.cy).u16(c.id).str(c.cls);
        if (c.text.empty())
            w.ord(101);
        else
            w.str(c.text);
        // A zero count: the control has no creation data.
        w.u16(0);
    }
    // The compiled resource must equal these bytes exactly, with no extra padding inside the data.
    EXPECT_EQ(resourceData(RT_DIALOG, ResId::fromOrdinal(103)), w.b);
}

// ---------------------------------------------------------------------------------------------
// Names.

TEST(ResId, MatchingAndPointers) {
    // Names match without regard to case but must have the same length. An ordinal never matches a
    // name, even one made of its digits.
    EXPECT_TRUE(ResId::fromName(u"Parrot").matches(ResId::fromName(u"PARROT")));
    EXPECT_FALSE(ResId::fromName(u"PARROT").matches(ResId::fromName(u"PARROTS")));
    EXPECT_FALSE(ResId::fromOrdinal(2).matches(ResId::fromName(u"2")));
    EXPECT_TRUE(ResId::fromOrdinal(7).matches(ResId::fromOrdinal(7)));

    // A pointer made from a small integer, and a text starting with '#' followed by digits, both
    // become ordinals. Anything else stays the name exactly as written.
    ResId fromInt = ResId::fromPointer(MAKEINTRESOURCE(101));
    EXPECT_TRUE(fromInt.isOrdinal && fromInt.ordinal == 101);
    ResId hash = ResId::fromPointer(u"#103");
    EXPECT_TRUE(hash.isOrdinal && hash.ordinal == 103);
    for (const char16_t* s : {u"PARROT", u"#", u"#70000", u"#1x"}) {
        ResId named = ResId::fromPointer(s);
        EXPECT_FALSE(named.isOrdinal) << toUtf8(s);
        EXPECT_EQ(named.name, s);
    }
}

// "#" and up to five decimal digits (leading zeros among them) name an ordinal, up to the
// largest, 65535; a larger number or anything but digits is a plain name, kept as written.
TEST(ResId, HashAndDigitsNameAnOrdinalUpTo65535) {
    struct Case {
        const char16_t* text;
        std::optional<std::uint16_t> ordinal;  // nullopt: a name
    };
    // 65535 is accepted and 65536 is not, so the limit is the largest 16-bit value, not five
    // digits. Leading zeros count among the five, so "#00103" is 103.
    const Case cases[] = {
        {u"#0", 0},      {u"#1", 1},       {u"#65535", 65535}, {u"#00103", 103}, {u"#65536", {}},
        {u"#99999", {}}, {u"#100000", {}}, {u"#", {}},         {u"#12a", {}},    {u"#a12", {}},
        {u"#-1", {}},    {u"# 1", {}},     {u"#1 ", {}},       {u"##1", {}},     {u"1", {}},
    };
    for (const Case& c : cases) {
        const ResId id = ResId::fromPointer(c.text);
        SCOPED_TRACE(toUtf8(c.text));
        EXPECT_EQ(id.isOrdinal, c.ordinal.has_value());
        // The ordinal is compared only when both sides have one. When they disagree on that, the
        // line above has already reported it.
        if (c.ordinal && id.isOrdinal) {
            EXPECT_EQ(id.ordinal, *c.ordinal);
        }
        if (!c.ordinal) {
            EXPECT_EQ(id.name, c.text);
        }
    }
}

// Class names are matched without regard to case ("static" gives 0x82). An ordinal is kept only if
// it is one of the predefined classes, and 0 means no predefined class.
TEST(ResId, PredefinedClasses) {
    EXPECT_EQ(predefinedClass(ResId::fromName(u"static")), 0x82);
    EXPECT_EQ(predefinedClass(ResId::fromName(u"BUTTON")), 0x80);
    EXPECT_EQ(predefinedClass(ResId::fromOrdinal(0x82)), 0x82);
    EXPECT_EQ(predefinedClass(ResId::fromOrdinal(0x86)), 0);
    EXPECT_EQ(predefinedClass(ResId::fromName(u"KESTROVA")), 0);
}

// ---------------------------------------------------------------------------------------------
// Damaged .res images.

// Cutting the image anywhere gives either a shorter valid image (a cut at the end of an entry
// or inside its padding) or a clean failure.
TEST(ResourceImageDamage, EveryTruncationOfTheProgramImage) {
    // Every cut of the real image is parsed, and the result must match whether the cut falls in a
    // valid range.
    const ByteVector& full = programRes();
    // Without entries, the only valid cut would be the leading one, and the test would prove
    // little.
    ASSERT_FALSE(programImage().entries().empty());
    // Each entry may end at the end of its data or anywhere in its padding; the leading
    // empty entry is 32 bytes.
    std::vector<std::pair<std::size_t, std::size_t>> validCuts = {{32, 32}};
    for (const ResourceEntry& e : programImage().entries()) {
        // An entry's end offset is its data pointer minus the buffer's start, plus its size. This
        // holds because the parsed entries point into programRes.
        const std::size_t end =
            static_cast<std::size_t>(e.data.data() - full.data()) + e.data.size();
        // The end rounded up to a multiple of 4: an entry ending at 70 allows cuts at 70, 71 and
        // 72.
        validCuts.push_back({end, (end + 3) & ~std::size_t{3}});
    }
    for (std::size_t length = 0; length < full.size(); ++length) {
        ByteVector cut = prefix(full, length);
        std::string error;
        std::optional<ResourceImage> parsed = ResourceImage::parse(cut, &error);
        std::size_t entriesBefore = 0;
        bool valid = false;
        for (std::size_t k = 0; k < validCuts.size(); ++k) {
            if (length >= validCuts[k].first && length <= validCuts[k].second) {
                valid = true;
                entriesBefore = k;
            }
        }
        // ASSERT so that the first wrong cut stops the loop instead of reporting every length
        // after it.
        ASSERT_EQ(parsed.has_value(), valid) << "cut at " << length;
        if (parsed)
            EXPECT_EQ(parsed->entries().size(), entriesBefore) << "cut at " << length;
        else
            EXPECT_FALSE(error.empty());
    }
}

// Starts from a valid image with one 32-byte string entry, then overwrites single fields. Offset 0
// is the leading entry's data size, and 32 and 36 are the real entry's data size and header size.
TEST(ResourceImageDamage, BrokenHeaders) {
    const ByteVector good =
        makeRes({{{ResId::fromPointer(RT_STRING), ResId::fromOrdinal(1)}, ByteVector(32, 0)}});
    ASSERT_TRUE(ResourceImage::parse(good));

    // Copies the good image and overwrites 4 bytes at the offset.
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        ByteVector b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    struct Case {
        const char* what;
        ByteVector bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"no leading empty entry", ByteVector(good.begin() + 32, good.end())},
        {"leading entry with data", patched(0, 4)},
        {"header size below the fixed fields", patched(32 + 4, 16)},
        {"huge header size", patched(32 + 4, 0xFFFFFFF0u)},
        {"huge data size", patched(32, 0xFFFFFFF0u)},
        {"data one byte past the end", patched(32, 33)},
        {"trailing bytes", Writer{good}.u16(0).b},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ResourceImage::parse(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }

    // A type name whose terminator would lie past the header.
    Writer w{fixture::ResBuilder().bytes()};
    w.u32(0).u32(32);
    for (int i = 0; i < 12; ++i) w.u16('A');
    EXPECT_FALSE(ResourceImage::parse(w.b));
}

// A named type and a named entry, both found by differently cased names, and an entry with no data
// that is still found.
TEST(ResourceImageDamage, NamedEntriesAndLookup) {
    const ByteVector res = makeRes({
        {{ResId::fromName(u"CUSTOM"), ResId::fromName(u"First")}, {1, 2, 3}},
        {{ResId::fromPointer(RT_BITMAP), ResId::fromOrdinal(7)}, {}},
    });
    std::optional<ResourceImage> image = ResourceImage::parse(res);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->entries().size(), 2u);
    const ResourceEntry* first = image->find(ResId::fromName(u"custom"), ResId::fromName(u"FIRST"));
    ASSERT_TRUE(first);
    EXPECT_EQ(ByteVector(first->data.begin(), first->data.end()), (ByteVector{1, 2, 3}));
    // The entry keeps the language the builder wrote, 0x409.
    EXPECT_EQ(first->language, 0x409);
    EXPECT_TRUE(image->find(ResId::fromPointer(RT_BITMAP), ResId::fromOrdinal(7)));
    // Type and name must both match: ordinal 7 as a type finds nothing.
    EXPECT_FALSE(image->find(ResId::fromOrdinal(7), ResId::fromOrdinal(2)));
}

// ---------------------------------------------------------------------------------------------
// Strings.

TEST(StringTable, DamagedBlocks) {
    // Block 1 (ids 0 to 15): id 1 is "Hi", the rest empty.
    Writer block;
    block.u16(0).u16(2).u16('H').u16('i');
    for (int i = 2; i < 16; ++i) block.u16(0);
    // ParsedRes cannot be copied or moved, so returning it depends on C++17's guaranteed elision
    // of the returned temporary.
    auto imageWith = [](const ByteVector& data) {
        return ParsedRes(makeRes({{{ResId::fromPointer(RT_STRING), ResId::fromOrdinal(1)}, data}}));
    };
    ParsedRes whole = imageWith(block.b);
    ASSERT_TRUE(whole);
    EXPECT_EQ(loadString(*whole, 1), u"Hi");
    // An id above 65535 finds nothing.
    EXPECT_EQ(loadString(*whole, 0x10000), std::nullopt);

    // Every cut still parses as an image, since only the entry's data is shorter. Yet id 1 is
    // refused even at a cut of 8 bytes, where "Hi" is complete, so a block must hold all 16
    // strings before any of them is read.
    for (std::size_t length = 0; length < block.b.size(); ++length) {
        ParsedRes image = imageWith(prefix(block.b, length));
        ASSERT_TRUE(image);
        EXPECT_EQ(loadString(*image, 1), std::nullopt) << "block cut at " << length;
    }
    // A length that runs past the block.
    Writer huge;
    // A length of 0xFFFF followed by a single character.
    huge.u16(0).u16(0xFFFF).u16('H');
    ParsedRes image = imageWith(huge.b);
    ASSERT_TRUE(image);
    EXPECT_EQ(loadString(*image, 1), std::nullopt);
}

// Bytes whose last one is the last readable byte before a page that cannot be read.
class GuardedBytes {
public:
    // Maps two pages and makes the second unreadable, then copies the bytes so their last one is
    // the first page's last byte. Inputs longer than a page, or a failed mmap or mprotect, leave
    // no mapping in use, and operator bool reports false.
    explicit GuardedBytes(const ByteVector& bytes)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), size_(bytes.size()) {
        void* map =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED || size_ > page_) return;
        base_ = static_cast<std::uint8_t*>(map);
        std::memcpy(base_ + page_ - size_, bytes.data(), size_);
        // If the guard cannot be set, a read past the end would not crash, so the whole mapping is
        // dropped and the object reports no guarded page.
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, 2 * page_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    explicit operator bool() const { return base_ != nullptr; }
    // The copied bytes: they end right where the unreadable page begins.
    Bytes span() const { return {base_ + page_ - size_, size_}; }

private:
    std::size_t page_;
    std::size_t size_;
    std::uint8_t* base_ = nullptr;
};

// The image with its last entry's padding left off, so it ends where that entry's data does.
ByteVector unpadded(const Entries& entries) { return resOf(entries).bytes(); }

// Every reader of UTF-16 text, given bytes that end right before an unreadable page: the text
// that ends one byte short (on an odd byte) is refused, the one that ends exactly there is
// read whole, and neither is read past.
TEST(OddByteEnds, TextAtTheVeryEndIsReadExactlyOrRefused) {
    // Each reader gets bytes ending at the guard page, once complete and once one byte short. A
    // read past the end crashes, and a short text must be refused, not cut.
    const ResId strings = ResId::fromPointer(RT_STRING);
    // Block 1 (ids 0 to 15), id 15 last: "Hi", whole or one byte short.
    Writer block;
    // 15 empty strings put id 15 last, so its text ends the block and, unpadded, the whole image.
    for (int i = 0; i < 15; ++i) block.u16(0);
    block.u16(2).u16('H').u16('i');
    // An odd length: the last character is only half present.
    const ByteVector shortBlock = prefix(block.b, block.b.size() - 1);
    auto stringOf = [](Bytes image) -> std::optional<std::u16string> {
        std::optional<ResourceImage> parsed = ResourceImage::parse(image);
        if (!parsed) return std::nullopt;
        return loadString(*parsed, 15);
    };
    // A menu whose last item's text is "Go"; a dialog template that ends with its title "Ab".
    Writer menu;
    // Menu header of two zero words, then one item flagged as the last (0x80), with id 7 and text
    // "Go".
    menu.u16(0).u16(0).u16(0x80).u16(7).str(u"Go");
    Writer dialog;
    // Popup style, no controls, position 0,0, size 10 by 10, no menu, no class, then the title.
    // With no controls, the title is the last field.
    dialog.u32(WS_POPUP).u32(0).u16(0).u16(0).u16(0).u16(10).u16(10).u16(0).u16(0).str(u"Ab");
    auto menuText = [](Bytes bytes) -> std::optional<std::u16string> {
        std::optional<std::vector<MenuItem>> items = parseMenu(bytes);
        if (!items || items->empty()) return std::nullopt;
        return items->back().text;
    };
    auto dialogTitle = [](Bytes bytes) -> std::optional<std::u16string> {
        std::optional<DialogTemplate> tpl = parseDialogTemplate(bytes);
        if (!tpl) return std::nullopt;
        return tpl->title;
    };

    struct Case {
        const char* name;
        ByteVector bytes;
        std::function<std::optional<std::u16string>(Bytes)> read;
        std::optional<std::u16string> expected;
    };
    // The string cases use unpadded images, so the block's end is the buffer's end.
    const Case cases[] = {
        {"string table, whole", unpadded({{{strings, ResId::fromOrdinal(1)}, block.b}}), stringOf,
         u"Hi"},
        {"string table, one byte short", unpadded({{{strings, ResId::fromOrdinal(1)}, shortBlock}}),
         stringOf, std::nullopt},
        {"menu item text, whole", menu.b, menuText, u"Go"},
        {"menu item text, one byte short", prefix(menu.b, menu.b.size() - 1), menuText,
         std::nullopt},
        {"dialog title, whole", dialog.b, dialogTitle, u"Ab"},
        {"dialog title, one byte short", prefix(dialog.b, dialog.b.size() - 1), dialogTitle,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBytes guarded(c.bytes);
        ASSERT_TRUE(guarded) << "no guarded page";
        // The reader must return the expected value and must not touch the unreadable page, which
        // would stop the run.
        EXPECT_EQ(c.read(guarded.span()), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Device-independent bitmaps and icons.

constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF,
                        kBlack = 0;

// A DIB of the top-down grid `colours` at `bpp`, stored bottom-up unless topDown. Palette
// depths use `palette` for the indices.
ByteVector makeDib(const std::vector<std::vector<std::uint32_t>>& colours, unsigned bpp,
                   const std::vector<std::uint32_t>& palette = {}, bool topDown = false,
                   bool icon = false, const std::vector<std::vector<int>>& transparent = {}) {
    // The grid is top-down, one vector per row, and must have at least one row.
    const int h = static_cast<int>(colours.size());
    const int w = static_cast<int>(colours[0].size());
    // Rows are padded to whole 32-bit words. For 5 pixels: 4 bpp gives 20 bits and 4 bytes, 8 bpp
    // gives 8 bytes, and 24 bpp gives 15 bytes padded to 16.
    const std::size_t stride = (std::size_t(w) * bpp + 31) / 32 * 4;
    Writer out;
    // A 40-byte header. The height is doubled for an icon, which stores a mask after the colours,
    // negative for top-down rows, and plain otherwise. Planes are 1.
    out.u32(40)
        .u32(std::uint32_t(w))
        .u32(std::uint32_t(icon      ? 2 * h
                           : topDown ? -h
                                     : h))
        .u16(1)
        .u16(bpp);
    // No compression, and image size and resolution left 0. The number of colours used is the
    // palette's length.
    out.u32(0).u32(0).u32(0).u32(0).u32(static_cast<std::uint32_t>(palette.size())).u32(0);
    // A palette entry is stored as blue, green, red, then a zero byte. Blue is taken from bits 16
    // to 23 because colours are written 0xBBGGRR.
    for (std::uint32_t c : palette) out.u8(c >> 16 & 0xFF).u8(c >> 8 & 0xFF).u8(c & 0xFF).u8(0);
    for (int r = 0; r < h; ++r) {
        // Bottom-up output writes the grid's last row first.
        const auto& row = colours[std::size_t(topDown ? r : h - 1 - r)];
        ByteVector line(stride, 0);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = row[std::size_t(x)];
            if (bpp <= 8) {
                unsigned index = 0;
                while (palette[index] != c) ++index;
                const unsigned perByte = 8 / bpp;
                // The leftmost pixel takes the highest bits. At 4 bpp, x = 0 shifts by 4 and x = 1
                // by 0. At 1 bpp, x = 0 shifts by 7.
                line[std::size_t(x) / perByte] |=
                    static_cast<std::uint8_t>(index << (8 - bpp * (1 + x % perByte)));
            } else {
                // Bytes are blue, green, red. At 32 bpp the fourth byte stays 0.
                std::uint8_t* q = line.data() + std::size_t(x) * (bpp / 8);
                q[0] = c >> 16 & 0xFF;
                q[1] = c >> 8 & 0xFF;
                q[2] = c & 0xFF;
            }
        }
        out.bytes(line);
    }
    // The mask has 1 bit per pixel, rows bottom-up like the colours. A set bit marks a transparent
    // pixel.
    if (icon) {
        // For 3 pixels: 3 bits, padded to 4 bytes.
        const std::size_t maskStride = (std::size_t(w) + 31) / 32 * 4;
        for (int r = h - 1; r >= 0; --r) {
            ByteVector line(maskStride, 0);
            for (int x = 0; x < w; ++x)
                if (transparent[std::size_t(r)][std::size_t(x)])
                    line[std::size_t(x) / 8] |= 0x80 >> (x % 8);
            out.bytes(line);
        }
    }
    return out.b;
}

// 5 x 3: an odd width that leaves fill at the end of every row at every depth.
const std::vector<std::vector<std::uint32_t>> kGrid = {
    {kRed, kGreen, kBlue, kWhite, kBlack},
    {kBlue, kBlue, kRed, kRed, kGreen},
    {kWhite, kBlack, kWhite, kBlack, kRed},
};

// The same 5 × 3 grid at each depth, stored both ways, must decode to the grid in top-down order,
// fully opaque. Every shorter copy must be refused.
TEST(Dib, DecodesEveryDepthBothRowOrders) {
    struct Case {
        unsigned bpp;
        std::vector<std::uint32_t> palette;
    };
    // The palette's order sets each colour's index: black 0, red 1, and so on.
    const std::vector<std::uint32_t> five = {kBlack, kRed, kGreen, kBlue, kWhite};
    const Case cases[] = {{4, five}, {8, five}, {24, {}}, {32, {}}};
    for (const Case& c : cases) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.bpp << " bpp, top-down " << topDown);
            ByteVector dib = makeDib(kGrid, c.bpp, c.palette, topDown);
            std::optional<DibHeader> h = parseDib(dib);
            ASSERT_TRUE(h);
            EXPECT_EQ(h->width, 5);
            // The header keeps the stored sign, while the decoded image's height is always
            // positive.
            EXPECT_EQ(h->height, topDown ? -3 : 3);
            std::optional<Image> image = decodeDib(dib);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->width, 5);
            ASSERT_EQ(image->height, 3);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    EXPECT_EQ(image->pixels[std::size_t(y * 5 + x)],
                              kGrid[std::size_t(y)][std::size_t(x)])
                        << "(" << x << ", " << y << ")";
                    EXPECT_EQ(image->opaque[std::size_t(y * 5 + x)], 1);
                }
            // Every shorter copy is refused.
            for (std::size_t length = 0; length < dib.size(); ++length) {
                ByteVector cut = prefix(dib, length);
                EXPECT_FALSE(parseDib(cut)) << "cut at " << length;
                EXPECT_FALSE(decodeDib(cut)) << "cut at " << length;
            }
        }
    }
    // One bit per pixel, two colours.
    const std::vector<std::vector<std::uint32_t>> mono = {{kWhite, kBlack, kWhite},
                                                          {kBlack, kBlack, kWhite}};
    // 3 pixels at 1 bpp fit in one byte but take a 4-byte row. Index 0 is black and 1 is white.
    std::optional<Image> image = decodeDib(makeDib(mono, 1, {kBlack, kWhite}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels,
              (std::vector<std::uint32_t>{kWhite, kBlack, kWhite, kBlack, kBlack, kWhite}));
}

TEST(Dib, RefusesBrokenHeaders) {
    const ByteVector good = makeDib(kGrid, 24);
    // Copies the good 24-bit DIB and overwrites `size` bytes at the offset.
    auto with = [&](std::size_t offset, std::uint32_t value, int size = 4) {
        ByteVector b = good;
        std::memcpy(b.data() + offset, &value, std::size_t(size));
        return b;
    };
    struct Case {
        const char* what;
        ByteVector bytes;
    };
    // Offsets in the header: 0 size, 4 width, 8 height, 12 planes (2 bytes), 14 bits per pixel, 16
    // compression, 32 colours used. The most negative height has no positive value as a 32-bit
    // int.
    const Case cases[] = {
        {"header size 12", with(0, 12)},
        {"header size past the end", with(0, 0x7FFFFFFF)},
        {"zero width", with(4, 0)},
        {"negative width", with(4, 0xFFFFFFFF)},
        {"huge width", with(4, 0x7FFFFFFF)},
        {"zero height", with(8, 0)},
        {"huge height", with(8, 0x7FFFFFFF)},
        {"most negative height", with(8, 0x80000000)},
        {"two planes", with(12, 2, 2)},
        {"16 bits per pixel", with(14, 16, 2)},
        {"compressed", with(16, 1)},
        {"bit fields", with(16, 3)},
        {"huge palette", with(32, 0x40000000)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parseDib(c.bytes)) << c.what;
        EXPECT_FALSE(decodeDib(c.bytes)) << c.what;
    }
    // A palette larger than the depth allows, or running past the end.
    ByteVector eight = makeDib(kGrid, 8, {kBlack, kRed, kGreen, kBlue, kWhite});
    std::uint32_t tooMany = 257;
    std::memcpy(eight.data() + 32, &tooMany, 4);
    EXPECT_FALSE(parseDib(eight));
}

// A 4-bit pixel byte 0x19 holds index 1 (green) in its high half and 9 in its low half. Index 9
// lies past the two palette entries and decodes as black, not as a refusal.
TEST(Dib, IndexPastAShortPaletteIsBlack) {
    // A 4-bit image whose palette has two entries, pointing at entry 9.
    ByteVector dib = makeDib({{kRed, kGreen}}, 4, {kRed, kGreen});
    // The single row is 4 bytes, so the last 4 bytes are that row, and its first byte holds both
    // pixels.
    dib[dib.size() - 4] = 0x19;
    std::optional<Image> image = decodeDib(dib);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{kGreen, kBlack}));
}

// An icon group 101 listing `images` (size, DIB), stored as icons 1, 2, ...
ByteVector makeIconRes(const std::vector<std::pair<int, ByteVector>>& images,
                       const ByteVector* dirOverride = nullptr) {
    // Directory: reserved 0, type 1, then per image its size twice, 16 colours, a reserved byte, 1
    // plane, 4 bits per pixel, the DIB's length and its icon id. The colour and bit fields stay
    // fixed whatever the DIB holds.
    Writer dir;
    dir.u16(0).u16(1).u16(static_cast<unsigned>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i)
        dir.u8(unsigned(images[i].first))
            .u8(unsigned(images[i].first))
            .u8(16)
            .u8(0)
            .u16(1)
            .u16(4)
            .u32(static_cast<std::uint32_t>(images[i].second.size()))
            .u16(unsigned(i + 1));
    // The images last, so the last one ends the buffer.
    Entries entries;
    // A test can put its own directory bytes in place of the built one.
    entries.push_back({{ResId::fromPointer(RT_GROUP_ICON), ResId::fromOrdinal(101)},
                       dirOverride ? *dirOverride : dir.b});
    for (std::size_t i = 0; i < images.size(); ++i)
        entries.push_back({{ResId::fromPointer(RT_ICON), ResId::fromOrdinal(std::uint16_t(i + 1))},
                           images[i].second});
    return makeRes(entries);
}

// Colour rows and mask rows must each come out top-down, so transparent (0,0) and (2,1) give
// opacity 0 at indices 0 and 5.
TEST(Icon, ColourAndMaskRowsInOrder) {
    const std::vector<std::vector<std::uint32_t>> colours = {{kRed, kGreen, kBlue},
                                                             {kWhite, kBlack, kRed}};
    const std::vector<std::vector<int>> clear = {{1, 0, 0}, {0, 0, 1}};
    struct Case {
        unsigned bpp;
        std::vector<std::uint32_t> palette;
    };
    const std::vector<std::uint32_t> palette = {kBlack, kRed, kGreen, kBlue, kWhite};
    for (const Case& c : {Case{4, palette}, Case{8, palette}, Case{24, {}}}) {
        SCOPED_TRACE(c.bpp);
        ByteVector dib = makeDib(colours, c.bpp, c.palette, false, true, clear);
        ParsedRes image(makeIconRes({{3, dib}}));
        ASSERT_TRUE(image);
        // Only a size-3 image exists, and a request for 32 still gets it.
        std::optional<Image> icon = loadIcon(*image, ResId::fromOrdinal(101), 32);
        ASSERT_TRUE(icon);
        ASSERT_EQ(icon->width, 3);
        ASSERT_EQ(icon->height, 2);
        EXPECT_EQ(icon->pixels,
                  (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite, kBlack, kRed}));
        EXPECT_EQ(icon->opaque, (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 0}));

        // Any shorter icon image, the mask included, is refused.
        for (std::size_t length = 0; length < dib.size(); ++length) {
            ParsedRes cut(makeIconRes({{3, prefix(dib, length)}}));
            ASSERT_TRUE(cut);
            EXPECT_FALSE(loadIcon(*cut, ResId::fromOrdinal(101), 32)) << "cut at " << length;
        }
    }
}

// The mask marks both pixels drawn, yet the second is not. At 32 bits per pixel, alpha, not the
// mask, sets opacity.
TEST(Icon, ThirtyTwoBitAlphaDecidesWhatIsDrawn) {
    ByteVector dib = makeDib({{kRed, kGreen}}, 32, {}, false, true, {{0, 0}});
    // The one stored row starts at 40, so byte 43 is the first pixel's fourth byte.
    dib[40 + 3] = 0xFF;  // first pixel opaque, second left at alpha 0
    ParsedRes image(makeIconRes({{2, dib}}));
    ASSERT_TRUE(image);
    std::optional<Image> icon = loadIcon(*image, ResId::fromOrdinal(101), 32);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->opaque, (std::vector<std::uint8_t>{1, 0}));
}

TEST(Icon, DamagedGroups) {
    const ByteVector dib = makeDib({{kRed}}, 24, {}, false, true, {{0}});
    // Every shorter group directory is refused.
    Writer dir;
    // One entry of size 1, 24 bits per pixel, icon id 1: 6 + 14 = 20 bytes.
    dir.u16(0)
        .u16(1)
        .u16(1)
        .u8(1)
        .u8(1)
        .u8(0)
        .u8(0)
        .u16(1)
        .u16(24)
        .u32(std::uint32_t(dib.size()))
        .u16(1);
    for (std::size_t length = 0; length < dir.b.size(); ++length) {
        ByteVector cut = prefix(dir.b, length);
        ParsedRes image(makeIconRes({{1, dib}}, &cut));
        ASSERT_TRUE(image);
        EXPECT_FALSE(loadIcon(*image, ResId::fromOrdinal(101), 32)) << "cut at " << length;
    }
    struct Case {
        const char* what;
        std::size_t offset;
        unsigned value;
    };
    // Offsets: 0 reserved word, 2 type (2 names a cursor), 4 count (0 or far more than the bytes
    // hold), 18 the entry's icon id, 9, which the image lacks.
    for (Case c : {Case{"reserved word", 0, 1}, Case{"cursor group", 2, 2}, Case{"no images", 4, 0},
                   Case{"huge count", 4, 0xFFFF}, Case{"missing image", 18, 9}}) {
        ByteVector broken = dir.b;
        // Written low byte first, as the directory's other 16-bit fields.
        broken[c.offset] = static_cast<std::uint8_t>(c.value);
        broken[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
        ParsedRes image(makeIconRes({{1, dib}}, &broken));
        ASSERT_TRUE(image);
        EXPECT_FALSE(loadIcon(*image, ResId::fromOrdinal(101), 32)) << c.what;
    }
    // An odd doubled height cannot split into colour and mask.
    ByteVector odd = dib;
    // Byte 8 is the height's low byte: the doubled height 2 becomes 3.
    odd[8] = 3;
    ParsedRes image(makeIconRes({{1, odd}}));
    ASSERT_TRUE(image);
    EXPECT_FALSE(loadIcon(*image, ResId::fromOrdinal(101), 32));
}

// ---------------------------------------------------------------------------------------------
// Menus.

TEST(Menu, NestedPopupsAndSeparators) {
    // A pop-up (0x10) carries no id word. 0x80 marks the last item at its level. 0x800 with id 0
    // and empty text is a separator.
    Writer w;
    w.u16(0).u16(0);
    w.u16(0x10).str(u"File");
    w.u16(0).u16(100).str(u"New");
    w.u16(0x800).u16(0).str(u"");
    // "More" is both a pop-up and the last item of "File". Its only child "Deep" is last at its
    // own level.
    w.u16(0x10 | 0x80).str(u"More");
    w.u16(0x80).u16(101).str(u"Deep");
    w.u16(0x80).u16(102).str(u"Help");
    std::optional<std::vector<MenuItem>> menu = parseMenu(w.b);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 2u);
    const MenuItem& file = (*menu)[0];
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].id, 100);
    EXPECT_TRUE(file.children[1].separator);
    EXPECT_TRUE(file.children[2].popup);
    ASSERT_EQ(file.children[2].children.size(), 1u);
    EXPECT_EQ(file.children[2].children[0].text, u"Deep");
    EXPECT_EQ((*menu)[1].id, 102);
    EXPECT_EQ((*menu)[1].text, u"Help");
    // Every shorter copy is refused: the last item is the only one that ends the menu.
    for (std::size_t length = 0; length < w.b.size(); ++length)
        EXPECT_FALSE(parseMenu(prefix(w.b, length))) << "cut at " << length;
}

TEST(Menu, DamagedTemplates) {
    // The program's own menu, cut at each length, is always refused.
    const ByteVector program = resourceData(RT_MENU, ResId::fromOrdinal(102));
    ASSERT_TRUE(parseMenu(program));
    for (std::size_t length = 0; length < program.size(); ++length)
        EXPECT_FALSE(parseMenu(prefix(program, length))) << "cut at " << length;

    ByteVector extended = program;
    // A nonzero first word is refused.
    extended[0] = 1;
    EXPECT_FALSE(parseMenu(extended));
    ByteVector bigOffset = program;
    // The second word, an offset to the items, pointing far past the bytes.
    bigOffset[2] = 0xFF;
    bigOffset[3] = 0xFF;
    EXPECT_FALSE(parseMenu(bigOffset));

    // A pop-up nested inside itself far deeper than any menu needs.
    Writer deep;
    // 5000 pop-ups, each the last item with one nested child, end in one item; the whole must be
    // refused rather than built.
    deep.u16(0).u16(0);
    for (int i = 0; i < 5000; ++i) deep.u16(0x10 | 0x80).str(u"x");
    deep.u16(0x80).u16(1).str(u"y");
    EXPECT_FALSE(parseMenu(deep.b));
}

// ---------------------------------------------------------------------------------------------
// Dialog templates.

TEST(DialogTemplateDamage, EveryTruncationOfTheAboutDialog) {
    // No cut of the real About dialog is a valid template, and each refusal comes with a message.
    const ByteVector about = resourceData(RT_DIALOG, ResId::fromOrdinal(103));
    ASSERT_FALSE(about.empty());
    for (std::size_t length = 0; length < about.size(); ++length) {
        std::string error;
        EXPECT_FALSE(parseDialogTemplate(prefix(about, length), &error)) << "cut at " << length;
        EXPECT_FALSE(error.empty());
    }
}

TEST(DialogTemplateDamage, BrokenFields) {
    const ByteVector about = resourceData(RT_DIALOG, ResId::fromOrdinal(103));
    ASSERT_GE(about.size(), 18u);
    // More controls than the bytes hold.
    ByteVector many = about;
    // Bytes 8 and 9 follow style and extended style: the control count, made 65535.
    many[8] = 0xFF;
    many[9] = 0xFF;
    EXPECT_FALSE(parseDialogTemplate(many));
    // The extended format's signature.
    ByteVector extended = about;
    extended[0] = 1;
    extended[1] = 0;
    extended[2] = 0xFF;
    extended[3] = 0xFF;
    EXPECT_FALSE(parseDialogTemplate(extended));

    // Hand-made: a title with no terminator, creation data past the end.
    Writer title;
    // The title runs to the end of the bytes with no zero after it.
    title.u32(0).u32(0).u16(0).u16(0).u16(0).u16(10).u16(10).u16(0).u16(0).u16('A').u16('B');
    EXPECT_FALSE(parseDialogTemplate(title.b));

    Writer control;
    // One control, title "T", and a style without font fields, so hasFont is false.
    control.u32(0).u32(0).u16(1).u16(0).u16(0).u16(10).u16(10).u16(0).u16(0).str(u"T");
    // A control with class given by ordinal 0x81, text "e", and a creation data length of 4 bytes.
    control.align4()
        .u32(0x50000000)
        .u32(0)
        .u16(1)
        .u16(2)
        .u16(3)
        .u16(4)
        .u16(7)
        .ord(0x81)
        .str(u"e")
        .u16(4);
    // The four bytes are read back in stored order: 0xABCD was written low byte first as CD AB.
    ByteVector withData = Writer{control.b}.u16(0xABCD).u16(0x1234).b;
    std::optional<DialogTemplate> d = parseDialogTemplate(withData);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->menu.isOrdinal && d->menu.ordinal == 0);
    EXPECT_FALSE(d->hasFont);
    ASSERT_EQ(d->controls.size(), 1u);
    EXPECT_EQ(d->controls[0].id, 7);
    EXPECT_EQ(predefinedClass(d->controls[0].className), 0x81);
    EXPECT_EQ(d->controls[0].creationData, (std::vector<std::uint8_t>{0xCD, 0xAB, 0x34, 0x12}));
    // Only 2 of the 4 promised bytes are present, so the template is refused.
    EXPECT_FALSE(parseDialogTemplate(Writer{control.b}.u16(0xABCD).b));
}

// ---------------------------------------------------------------------------------------------
// The store behind the platform functions.

TEST(ResourceStore, ModulesAndResourceHandles) {
    ResourceStore store;
    std::string error;
    // 33 bytes: the leading entry plus one byte of the next header, which is refused with a
    // message.
    EXPECT_FALSE(store.addModule(prefix(programRes(), 33), &error));
    EXPECT_FALSE(error.empty());

    HINSTANCE instance;
    const std::uint8_t* dialogStart;
    {
        // The store keeps its own copy: the caller's bytes may go away.
        ByteVector copy = programRes();
        // The dialog's data must lie outside the caller's copy, which is destroyed at the end of
        // this block.
        instance = store.addModule(copy);
        ASSERT_TRUE(instance);
        HRSRC dialog = store.find(instance, ResId::fromOrdinal(103), ResId::fromPointer(RT_DIALOG));
        ASSERT_TRUE(dialog);
        dialogStart = store.entry(dialog)->data.data();
        const auto start = reinterpret_cast<std::uintptr_t>(dialogStart);
        const auto copyStart = reinterpret_cast<std::uintptr_t>(copy.data());
        EXPECT_TRUE(start < copyStart || start >= copyStart + copy.size());
    }
    // The first module the store accepted is its main module; the failed add does not count.
    EXPECT_EQ(store.mainModule(), instance);
    EXPECT_EQ(store.module(instance)->entries().size(), programImage().entries().size());
    // Handles are matched exactly: null and the handle plus one are not modules.
    EXPECT_FALSE(store.module(nullptr));
    EXPECT_FALSE(
        store.module(reinterpret_cast<HINSTANCE>(reinterpret_cast<std::uintptr_t>(instance) + 1)));

    // store.find takes the name before the type, unlike ResourceImage::find. The same lookup gives
    // the same handle.
    HRSRC dialog = store.find(instance, ResId::fromOrdinal(103), ResId::fromPointer(RT_DIALOG));
    EXPECT_EQ(store.find(instance, ResId::fromOrdinal(103), ResId::fromPointer(RT_DIALOG)), dialog);
    EXPECT_NE(store.find(instance, ResId::fromName(u"PARROT"), ResId::fromPointer(RT_BITMAP)),
              dialog);
    EXPECT_FALSE(store.find(instance, ResId::fromOrdinal(103), ResId::fromPointer(RT_BITMAP)));
    // At this level a null instance finds nothing. The platform functions below map null to the
    // main module.
    EXPECT_FALSE(store.find(nullptr, ResId::fromOrdinal(103), ResId::fromPointer(RT_DIALOG)));
    EXPECT_FALSE(store.entry(nullptr));
    // A handle 100 bytes past a real one is not taken as an entry.
    EXPECT_FALSE(
        store.entry(reinterpret_cast<HRSRC>(reinterpret_cast<std::uintptr_t>(dialog) + 100)));

    // A pointer into a loaded resource is bounded by that resource's end.
    const ResourceEntry* e = store.entry(dialog);
    ASSERT_TRUE(e);
    // bytesFrom bounds a pointer by its resource's end: 18 bytes in leaves size − 18. The end
    // pointer itself, memory outside the store, and null give nothing.
    std::optional<Bytes> from = store.bytesFrom(e->data.data() + 18);
    ASSERT_TRUE(from);
    EXPECT_EQ(from->data(), e->data.data() + 18);
    EXPECT_EQ(from->size(), e->data.size() - 18);
    EXPECT_FALSE(store.bytesFrom(e->data.data() + e->data.size()));
    const ByteVector elsewhere(4);
    EXPECT_FALSE(store.bytesFrom(elsewhere.data()));
    EXPECT_FALSE(store.bytesFrom(nullptr));
}

// Each object kind gets handles its own lookups accept.
TEST(ResourceStore, ObjectHandlesKeepToTheirKind) {
    ResourceStore store;
    Image image;
    image.width = image.height = 1;
    image.pixels = {kRed};
    image.opaque = {1};
    HICON icon = store.addIcon(image);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(store.icon(icon));
    EXPECT_EQ(store.icon(icon)->pixels[0], kRed);

    const ResourceEntry* parrot =
        programImage().find(ResId::fromPointer(RT_BITMAP), ResId::fromName(u"PARROT"));
    ASSERT_TRUE(parrot);
    HBITMAP bitmap = store.addBitmap({*parseDib(parrot->data), parrot->data});
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(store.bitmap(bitmap)->header.width, 155);

    // Black is COLORREF 0 and white 0xFFFFFF. Stock index 1 gives no brush.
    HBRUSH black = store.stockBrush(BLACK_BRUSH);
    HBRUSH white = store.stockBrush(WHITE_BRUSH);
    ASSERT_TRUE(black && white);
    EXPECT_NE(black, white);
    EXPECT_EQ(store.brushColor(black), COLORREF{0});
    EXPECT_EQ(store.brushColor(white), COLORREF{0xFFFFFF});
    EXPECT_FALSE(store.stockBrush(1));
    EXPECT_FALSE(store.brushColor(nullptr));

    // No handle is taken for one of another kind.
    EXPECT_FALSE(store.bitmap(reinterpret_cast<HBITMAP>(icon)));
    EXPECT_FALSE(store.icon(reinterpret_cast<HICON>(bitmap)));
    EXPECT_FALSE(store.brushColor(reinterpret_cast<HBRUSH>(bitmap)));
    // Icons, stock brushes and null are not deleted. Only the bitmap is, and only once.
    EXPECT_FALSE(store.deleteObject(icon));
    EXPECT_FALSE(store.deleteObject(black));
    EXPECT_FALSE(store.deleteObject(nullptr));

    EXPECT_TRUE(store.deleteObject(bitmap));
    EXPECT_FALSE(store.bitmap(bitmap));
    EXPECT_FALSE(store.deleteObject(bitmap));
    // A new bitmap never reuses a deleted one's handle.
    EXPECT_NE(store.addBitmap({*parseDib(parrot->data), parrot->data}), bitmap);
}

// ---------------------------------------------------------------------------------------------
// The platform functions, on a device of their own.

class NoFrontEnd : public FrontEnd {
public:
    // Never waits, draws or raises, so a Device can run without any display.
    bool waitEvent(InputEvent&) override { return false; }
    void present(const Screen&) override {}
    void raise() override {}
    void setWakeDescriptor(int) override {}
};

class ResourceFunctions : public testing::Test {
protected:
    // Builds a device on a default-geometry screen with window sharing off. The program's
    // resources are added first, so they are the main module that a null instance stands for.
    void SetUp() override {
        std::string error;
        std::unique_ptr<Screen> screen = Screen::create(Geometry{}, &error);
        ASSERT_TRUE(screen) << error;
        DeviceOptions options;
        options.shareWindows = false;
        device_ = std::make_unique<Device>(std::move(screen), frontEnd_, options);
        instance_ = device_->resources().addModule(programRes());
        ASSERT_TRUE(instance_);
    }

    // Declared before device_, so it is destroyed after the device that was given it.
    NoFrontEnd frontEnd_;
    std::unique_ptr<Device> device_;
    HINSTANCE instance_ = nullptr;
};

// bufferMax counts the terminator. At most bufferMax − 1 characters are copied, and their number
// is returned: 8 takes 7 of the 8-character title, and 1 takes none but still ends the text.
TEST_F(ResourceFunctions, LoadStringCopiesWhatFits) {
    struct Case {
        int bufferMax;
        int count;
        std::u16string text;
    };
    for (Case c : {Case{100, 8, u"Kestrova"}, Case{9, 8, u"Kestrova"}, Case{8, 7, u"Kestrov"},
                   Case{2, 1, u"K"}, Case{1, 0, u""}}) {
        SCOPED_TRACE(c.bufferMax);
        // One element past bufferMax holds '#', to show nothing was written beyond the stated
        // size.
        std::vector<WCHAR> buffer(std::size_t(c.bufferMax) + 1, u'#');
        EXPECT_EQ(LoadStringW(instance_, 1, buffer.data(), c.bufferMax), c.count);
        EXPECT_EQ(std::u16string(buffer.data()), c.text);
        EXPECT_EQ(buffer[std::size_t(c.bufferMax)], u'#');  // nothing written past the buffer
    }
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    // A size of 0 returns 0 and leaves the buffer untouched. A null buffer also returns 0.
    EXPECT_EQ(LoadStringW(instance_, 3, buffer, 0), 0);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(LoadStringW(instance_, 3, nullptr, 100), 0);
    // Id 2 is empty: 0 is returned, and the buffer still gets its terminator.
    EXPECT_EQ(LoadStringW(instance_, 2, buffer, 4), 0);
    EXPECT_EQ(buffer[0], 0);
    // A null instance means the main module. Id 3's text is cut to 3 characters by the 4-element
    // buffer.
    EXPECT_EQ(LoadStringW(nullptr, 3, buffer, 4), 3);  // the program's own module
}

TEST_F(ResourceFunctions, FindAndLoadRawResources) {
    HRSRC dialog = FindResourceW(instance_, MAKEINTRESOURCE(103), RT_DIALOG);
    ASSERT_TRUE(dialog);
    const void* bytes = LockResource(LoadResource(instance_, dialog));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(SizeofResource(instance_, dialog),
              resourceData(RT_DIALOG, ResId::fromOrdinal(103)).size());
    // Only the first 18 bytes are compared, since the size was checked on the line before.
    EXPECT_EQ(std::memcmp(bytes, resourceData(RT_DIALOG, ResId::fromOrdinal(103)).data(), 18), 0);
    HRSRC parrot = FindResourceW(instance_, u"PARROT", RT_BITMAP);
    ASSERT_TRUE(parrot);
    EXPECT_EQ(SizeofResource(instance_, parrot), 53860u);

    // A name under the wrong type, a null name and a null handle each give nothing, and a size of
    // 0.
    EXPECT_FALSE(FindResourceW(instance_, u"PARROT", RT_DIALOG));
    EXPECT_FALSE(FindResourceW(instance_, nullptr, RT_DIALOG));
    EXPECT_FALSE(LoadResource(instance_, nullptr));
    EXPECT_EQ(SizeofResource(instance_, nullptr), 0u);
}

TEST_F(ResourceFunctions, IconsBitmapsAndStockObjects) {
    // The device's loader picks the 32-pixel image.
    HICON icon = LoadIconW(instance_, MAKEINTRESOURCE(101));
    ASSERT_TRUE(icon);
    const Image* image = device_->resources().icon(icon);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    EXPECT_FALSE(LoadIconW(instance_, MAKEINTRESOURCE(999)));

    HBITMAP bitmap = LoadBitmapW(instance_, u"PARROT");
    ASSERT_TRUE(bitmap);
    BITMAP info{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 155);
    EXPECT_EQ(info.bmHeight, 115);
    // A bitmap in the screen's 16-bit format, not the 24-bit resource it was made from.
    EXPECT_EQ(info.bmWidthBytes, 310);
    EXPECT_EQ(info.bmPlanes, 1);
    EXPECT_EQ(info.bmBitsPixel, 16);
    // A buffer one byte smaller than BITMAP gives 0. So do stock brushes and icons, which are not
    // bitmaps.
    EXPECT_EQ(GetObjectW(bitmap, sizeof info - 1, &info), 0);
    EXPECT_EQ(GetObjectW(GetStockObject(BLACK_BRUSH), sizeof info, &info), 0);
    EXPECT_EQ(GetObjectW(icon, sizeof info, &info), 0);

    // Deleting a bitmap works once. Afterwards its handle is refused everywhere, and stock objects
    // are never deleted.
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), 0);
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));

    EXPECT_FALSE(LoadBitmapW(instance_, u"NOSUCH"));
    // With the device's bitmap flag in faults() set, a resource that loads above is refused.
    device_->faults().bitmap = true;
    EXPECT_FALSE(LoadBitmapW(instance_, u"PARROT"));

    EXPECT_EQ(device_->resources().brushColor(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))),
              COLORREF{0});
    EXPECT_EQ(device_->resources().brushColor(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))),
              COLORREF{0xFFFFFF});
    // Stock index 2 gives a null handle, while black and white brushes keep their colours.
    EXPECT_FALSE(GetStockObject(2));
}

// The resource image itself parses, so the module is accepted, but the bitmap one byte short is
// refused when loaded.
TEST_F(ResourceFunctions, BitmapFromADamagedResourceIsRefused) {
    ByteVector parrot = resourceData(RT_BITMAP, ResId::fromName(u"PARROT"));
    ASSERT_FALSE(parrot.empty());
    const ByteVector res = makeRes({{{ResId::fromPointer(RT_BITMAP), ResId::fromName(u"SHORT")},
                                     prefix(parrot, parrot.size() - 1)}});
    HINSTANCE other = device_->resources().addModule(res);
    ASSERT_TRUE(other);
    EXPECT_FALSE(LoadBitmapW(other, u"SHORT"));
}

}  // namespace
}  // namespace kdev
