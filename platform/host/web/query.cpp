/*
 * Turns the page's query string into PageOptions. Pairs are split on '&' and then on the first
 * '='. Both halves are form-decoded, and each key is mapped to one letter; unknown or repeated
 * keys are refused. The value is then parsed for that parameter. The first failure writes `error`
 * and returns nullopt, and any parameter left out keeps the PageOptions default.
 */
#include "web/query.h"

#include "common/display_geometry.h"
#include "common/strings.h"

namespace khost {

namespace {

// application/x-www-form-urlencoded: '+' is a space, %XX a byte. nullopt for a broken escape.
std::optional<std::string> decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            // The escape needs two more characters, so a '%' in either of the last two places
            // gives -1 without reading past the text; hexByte's negative result marks a bad digit.
            const int byte = i + 2 < text.size() ? kdev::hexByte(text[i + 1], text[i + 2]) : -1;
            if (byte < 0) return std::nullopt;
            out += static_cast<char>(byte);
            // Skips the two hex digits; the loop's ++i then steps past the second.
            i += 2;
        }
    }
    return out;
}

}  // namespace

std::optional<PageOptions> parsePageQuery(std::string_view query, std::string* error) {
    auto fail = [&](const std::string& message) -> std::optional<PageOptions> {
        *error = message;
        return std::nullopt;
    };
    // What the query gave, as the program shows text from outside: control characters, a NUL
    // (%00) among them, and bytes that are not UTF-8 escaped, so the page shows all of it.
    auto shown = [](std::string_view text) { return "'" + kdev::printable(text) + "'"; };
    // Only one leading '?' is dropped, as in the form location.search gives; a second one stays in
    // the first key.
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);

    PageOptions options;
    std::string seen;  // one letter per parameter already given
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // With no '&' left, the last pair empties `query` and ends the loop.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pairs, from "&&" or a trailing '&', are skipped rather than refused.
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        const std::optional<std::string> key = decode(pair.substr(0, eq));
        // A pair without '=' gets an empty value, so a bare "trace" turns tracing on.
        const std::optional<std::string> value =
            decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!key || !value) return fail("broken %-escape in " + shown(pair));

        const char letter = *key == "display"  ? 'd'
                            : *key == "format" ? 'f'
                            : *key == "layout" ? 'l'
                            : *key == "zoom"   ? 'z'
                            : *key == "trace"  ? 't'
                                               : '\0';
        if (!letter)
            return fail("unknown parameter " + shown(*key) +
                        " (the page takes display, format, layout, zoom and trace)");
        // Repeats are found after decoding, so an escaped spelling of a name counts as the same
        // name. For "zoom=2&zoom=3", `seen` is "z" when the second pair arrives, and it is
        // refused.
        if (seen.find(letter) != std::string::npos)
            return fail("parameter " + shown(*key) + " is given twice");
        seen += letter;

        switch (letter) {
            case 'd':
                if (!kdev::parseDisplaySize(*value, &options.geometry.width,
                                            &options.geometry.height))
                    return fail("display: expected WxH with each side 1 to " +
                                std::to_string(kdev::kMaxScreenSide) + ", got " + shown(*value));
                break;
            case 'f': {
                const std::optional<kdev::PixelFormat> format = kdev::formatNamed(*value);
                if (!format)
                    return fail("format: expected " + kdev::formatChoices() + ", got " +
                                shown(*value));
                options.geometry.format = *format;
                break;
            }
            case 'l': {
                const std::optional<kdev::Layout> layout = kdev::layoutNamed(*value);
                if (!layout)
                    return fail("layout: expected " + kdev::layoutChoices() + ", got " +
                                shown(*value));
                options.geometry.layout = *layout;
                break;
            }
            case 'z':
                if (!kdev::parseDecimal(*value, 1, kdev::kMaxZoom, &options.zoom))
                    return fail("zoom: expected a whole number 1 to " +
                                std::to_string(kdev::kMaxZoom) + ", got " + shown(*value));
                break;
            case 't':
                // Only an empty value or "1" is accepted; "trace=0" is an error, not a way to turn
                // tracing off.
                if (!value->empty() && *value != "1")
                    return fail("trace: takes no value (or 1), got " + shown(*value));
                options.trace = true;
                break;
        }
    }
    return options;
}

}  // namespace khost
