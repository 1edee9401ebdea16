// Dialog templates: the fixed head, menu, class, title and (with DS_SETFONT) the font; then
// each control on a four-byte boundary: fixed part, class, text and creation data. A template
// that runs out anywhere gives no dialog and says which part did; the predefined control
// classes are told apart here, however a template writes them.
#include "resources/reading.h"

namespace kdev {

std::optional<DialogTemplate> parseDialogTemplate(Bytes bytes, std::string* error) {
    DialogTemplate d;
    reading::Cursor c(bytes);
    std::uint16_t count;
    auto failWith = [&](const std::string& reason) {
        reading::fail(error, "dialog template: " + reason);
        return std::nullopt;
    };
    if (!c.u32(d.style) || !c.u32(d.exStyle) || !c.u16(count) || !c.i16(d.x) || !c.i16(d.y) ||
        !c.i16(d.cx) || !c.i16(d.cy))
        return failWith("header truncated");
    if ((d.style & 0xFFFF) == 1 && (d.style >> 16) == 0xFFFF)
        return failWith("extended templates are not supported");
    if (!c.noneOrdinalOrString(d.menu)) return failWith("menu name runs past the end");
    if (!c.noneOrdinalOrString(d.className)) return failWith("class name runs past the end");
    if (!c.string(d.title)) return failWith("title runs past the end");
    if (d.style & DS_SETFONT) {
        d.hasFont = true;
        if (!c.u16(d.pointSize) || !c.string(d.faceName)) return failWith("font runs past the end");
    }
    for (unsigned i = 0; i < count; ++i) {
        const std::string which = "control " + std::to_string(i + 1);
        DialogControl ctl;
        c.align4();
        if (!c.u32(ctl.style) || !c.u32(ctl.exStyle) || !c.i16(ctl.x) || !c.i16(ctl.y) ||
            !c.i16(ctl.cx) || !c.i16(ctl.cy) || !c.u16(ctl.id))
            return failWith(which + " truncated");
        if (!c.stringOrOrdinal(ctl.className)) return failWith(which + ": class runs past the end");
        if (!c.stringOrOrdinal(ctl.text)) return failWith(which + ": text runs past the end");
        std::uint16_t extra;
        if (!c.u16(extra) || c.remaining() < extra)
            return failWith(which + ": creation data runs past the end");
        const std::uint8_t* p = bytes.data() + c.pos();
        ctl.creationData.assign(p, p + extra);
        c.skip(extra);
        d.controls.push_back(std::move(ctl));
    }
    return d;
}

std::uint16_t predefinedClass(const ResId& className) {
    if (className.isOrdinal)
        return className.ordinal >= 0x80 && className.ordinal <= 0x85 ? className.ordinal : 0;
    static constexpr std::pair<std::u16string_view, std::uint16_t> kNames[] = {
        {u"button", 0x80},  {u"edit", 0x81},      {u"static", 0x82},
        {u"listbox", 0x83}, {u"scrollbar", 0x84}, {u"combobox", 0x85},
    };
    for (const auto& [name, ordinal] : kNames)
        if (reading::equalsIgnoreAsciiCase(className.name, name)) return ordinal;
    return 0;
}

}  // namespace kdev
