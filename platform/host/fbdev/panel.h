// What a real panel's description means for the device, in pure functions the tests run
// without a kernel: whether a panel's bit fields are the device's own pixel format (so its
// memory can be the screen memory), where a pointer's axis value lands in device pixels, and
// the conversion on present for panels whose pixels are laid out otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/screen.h"

namespace khost {

// One colour channel as the kernel describes it: its lowest bit and its width.
struct BitField {
    unsigned offset = 0;
    unsigned length = 0;
};

struct PanelFormat {
    unsigned bitsPerPixel = 16;
    BitField red, green, blue;
};

// The device's own format when a panel's pixels are laid out exactly as the device's (red in
// the lowest five bits, blue in the top field, 5-6-5 or 5-5-5), else nullopt: that panel is
// drawn through a conversion.
std::optional<kdev::PixelFormat> directFormat(const PanelFormat& panel);

// The device format to draw in for a panel that is converted to: 5-5-5 for a 5-5-5 panel,
// else 5-6-5.
kdev::PixelFormat drawingFormat(const PanelFormat& panel);

// Device pixels to a panel's pixels (16 or 32 bits, any channel order and widths up to 8
// bits). Channels are widened by bit replication, as every other picture of the screen does,
// then cut to the panel's widths.
class PanelConverter {
public:
    // False when the panel's depth or fields cannot be written (not 16 or 32 bits, a channel
    // wider than 8 bits or outside the pixel).
    static bool supports(const PanelFormat& panel);
    PanelConverter(kdev::PixelFormat from, const PanelFormat& panel);
    void convertRow(const std::uint16_t* from, void* to, int pixels) const;

private:
    // The common panels are converted by shifts and masks, which the compiler turns into
    // vector code; any other through a table of every device pixel value.
    enum class Kind { Rgb565From565, Rgb555From555, Xrgb8888From565, Xrgb8888From555, Table };
    Kind kind_ = Kind::Table;
    unsigned bytesPerPixel_;
    std::vector<std::uint16_t> table16_;  // a 16-bit panel's: one entry per device pixel value
    std::vector<std::uint32_t> table32_;  // a 32-bit panel's
};

// An absolute axis reporting minimum..maximum, scaled to 0..pixels-1. Values outside the range
// are held at its ends; an empty range (maximum <= minimum) gives 0.
int axisToPixel(int value, int minimum, int maximum, int pixels);

struct PanelPoint {
    int x = 0, y = 0;
    bool operator==(const PanelPoint&) const = default;
};

// A touch panel's calibration in the form the Linux input stack knows it (libinput's
// LIBINPUT_CALIBRATION_MATRIX): six numbers a b c d e f that take a touch, with each axis
// normalised to 0..1 over its range, to the panel's (a*x + b*y + c, d*x + e*y + f), also 0..1.
struct TouchMatrix {
    double m[6] = {1, 0, 0, 0, 1, 0};
    bool identity() const;
};

// Six finite numbers separated by spaces or tabs, else nullopt.
std::optional<TouchMatrix> parseTouchMatrix(const std::string& text);

// One absolute axis of a touch device: its current value and its range.
struct TouchAxis {
    int value = 0, minimum = 0, maximum = 0;
};

// The panel pixel a touch lands on through the matrix, held at the panel's edges. With the
// identity matrix each axis scales as axisToPixel does.
PanelPoint touchToPanel(const TouchMatrix& matrix, TouchAxis x, TouchAxis y, int panelWidth,
                        int panelHeight);

// The major device numbers of the nodes a panel is opened through.
constexpr unsigned kFramebufferMajor = 29;  // /dev/fbN
constexpr unsigned kDrmMajor = 226;         // /dev/dri/cardN

// A file as stat describes it, for the advice on an open the system refused.
struct DeviceNode {
    bool characterDevice = false;
    unsigned major = 0;  // of its device number
    unsigned group = 0;  // its group's id
    unsigned mode = 0;   // its type and permission bits
};

// Whether joining the file's group would let a user it refused open it for reading and
// writing: only a device of the kind asked for (a character device of that major number)
// whose group is not root's and may read and write it. To anything else (a plain file, another
// device, a frame buffer given as a DRM card) the advice would be wrong.
bool joiningItsGroupHelps(const DeviceNode& node, unsigned wantedMajor);

// The logical device pixel shown at a panel pixel, for a panel panelWidth pixels wide whose
// memory the device sees through the layout (as kdev::Screen::adopt does).
PanelPoint panelToLogical(kdev::Layout layout, int panelWidth, PanelPoint panel);

}  // namespace khost
