// The Linux frame buffer (fbdev): its mode asked for, checked and mapped.
#include <fcntl.h>
#include <grp.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/strings.h"
#include "fbdev/console.h"
#include "fbdev/panel_device.h"

namespace khost {

// errno is saved first, as stat and getgrgid may change it. The group hint is added only on a
// permission error, when the path can be stat-ed and joiningItsGroupHelps accepts its kind, major
// number, group and mode for wantedMajor.
std::string openError(const std::string& path, unsigned wantedMajor) {
    const int saved = errno;
    std::string line = "cannot open " + kdev::printable(path) + ": " + std::strerror(saved);
    struct stat st {};
    if ((saved == EACCES || saved == EPERM) && stat(path.c_str(), &st) == 0 &&
        joiningItsGroupHelps({S_ISCHR(st.st_mode), major(st.st_rdev), st.st_gid, st.st_mode},
                             wantedMajor)) {
        const group* g = getgrgid(st.st_gid);
        line += " (it belongs to group " +
                (g ? kdev::printable(g->gr_name) : std::to_string(st.st_gid)) +
                "; add your user to it)";
    }
    return line;
}

namespace {

// Copies depth and each channel's offset and length; msb_right and the transparency field are
// dropped.
PanelFormat formatOf(const fb_var_screeninfo& var) {
    PanelFormat format;
    format.bitsPerPixel = var.bits_per_pixel;
    format.red = {var.red.offset, var.red.length};
    format.green = {var.green.offset, var.green.length};
    format.blue = {var.blue.offset, var.blue.length};
    return format;
}

// Asks the driver for a mode; the mode it then reports, which may be another.
fb_var_screeninfo ask(int fd, fb_var_screeninfo want) {
    want.activate = FB_ACTIVATE_NOW;
    ioctl(fd, FBIOPUT_VSCREENINFO, &want);
    fb_var_screeninfo now{};
    ioctl(fd, FBIOGET_VSCREENINFO, &now);
    return now;
}

// A Linux frame buffer: open records the original mode, asks for a 16-bit layout drawn directly,
// checks what the driver then reports against its memory, and maps it.
class FbdevPanel : public PanelDevice {
public:
    // The mode goes back after the memory is unmapped and before the descriptor closes;
    // restoreFramebufferMode uses its own duplicate.
    ~FbdevPanel() override {
        if (map_ && map_ != MAP_FAILED) munmap(map_, mapBytes_);
        // What was asked of the driver goes back now; console.cpp also does it on every other
        // way out, and only once.
        restoreFramebufferMode();
        if (fd_ >= 0) close(fd_);
    }

    const PanelMemory& memory() const override { return memory_; }

    bool open(const std::string& path, kdev::PixelFormat wanted, std::string* error) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return fail(openError(path, kFramebufferMajor), error);
        fb_var_screeninfo original{};
        if (ioctl(fd_, FBIOGET_VSCREENINFO, &original) != 0)
            return fail(kdev::printable(path) + " is not a frame buffer", error);
        // Kept before anything is asked, so every way out, fail included, can put the original
        // back.
        keepFramebufferMode(fd_, original);

        // The device's own layout first: then the panel's memory is the screen memory.
        fb_var_screeninfo own = original;
        own.bits_per_pixel = 16;
        own.red = {0, 5, 0};
        // Green's length follows the format: 565 gives red 0–4, green 5–10 and blue 11–15; 555
        // gives green 5–9 and blue 10–14.
        own.green = {5, wanted == kdev::PixelFormat::Rgb565 ? 6u : 5u, 0};
        own.blue = {wanted == kdev::PixelFormat::Rgb565 ? 11u : 10u, 5, 0};
        own.transp = {0, 0, 0};
        own.grayscale = 0;
        own.nonstd = 0;
        fb_var_screeninfo var = ask(fd_, own);
        // Falls back only when the own layout was refused and the depth is not 16: the original
        // fields are asked for again at 16 bits.
        if (!directFormat(formatOf(var)) && var.bits_per_pixel != 16) {
            // Refused: any 16-bit layout is still better converted than a deeper one.
            fb_var_screeninfo sixteen = original;
            sixteen.bits_per_pixel = 16;
            var = ask(fd_, sixteen);
        }
        const PanelFormat format = formatOf(var);
        fb_fix_screeninfo fix{};
        if (ioctl(fd_, FBIOGET_FSCREENINFO, &fix) != 0)
            return fail(kdev::printable(path) + " is not a frame buffer", error);
        // Needs packed true-colour pixels in a layout drawn either directly or through
        // PanelConverter.
        if (fix.type != FB_TYPE_PACKED_PIXELS || fix.visual != FB_VISUAL_TRUECOLOR ||
            (!directFormat(format) && !PanelConverter::supports(format)))
            return fail(kdev::printable(path) + ": a " + std::to_string(var.bits_per_pixel) +
                            "-bit panel in a layout Kestrova cannot draw, and the driver keeps "
                            "it at that depth",
                        error);
        const int width = static_cast<int>(var.xres), height = static_cast<int>(var.yres);
        // In 64 bits: on a 32-bit host a size_t product of the driver's numbers can wrap and
        // pass the checks against the memory below.
        const std::uint64_t pitch = fix.line_length;
        // For example, 800 pixels at 16 bits make 1600 bytes, which the pitch must reach.
        const std::uint64_t rowBytes = std::uint64_t{var.xres} * (var.bits_per_pixel / 8);
        if (width < 1 || height < 1 || var.xres > kdev::kMaxScreenSide ||
            var.yres > kdev::kMaxScreenSide)
            return fail(kdev::printable(path) + ": the driver reports a " +
                            std::to_string(var.xres) + "x" + std::to_string(var.yres) +
                            " screen (sides of 1 to " + std::to_string(kdev::kMaxScreenSide) +
                            " pixels are drawn)",
                        error);
        if (pitch < rowBytes || pitch > 0x7FFFFFFF)
            return fail(kdev::printable(path) + ": the driver reports rows of " +
                            std::to_string(pitch) + " bytes, which cannot hold " +
                            std::to_string(width) + " pixels of " +
                            std::to_string(var.bits_per_pixel) + " bits",
                        error);
        // The visible screen's first byte: yoffset whole rows plus xoffset pixels, for example
        // yoffset 480 with a pitch of 1600 gives 768000.
        const std::uint64_t first =
            var.yoffset * pitch + std::uint64_t{var.xoffset} * (var.bits_per_pixel / 8);
        // The visible rows from that byte on must fit inside smem_len.
        if (first + pitch * static_cast<std::uint64_t>(height) > fix.smem_len)
            return fail(
                kdev::printable(path) + ": the driver reports a screen larger than its memory",
                error);
        mapBytes_ = fix.smem_len;
        // The whole memory is mapped from offset 0; memory_ then starts at the visible screen's
        // first byte.
        map_ = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (map_ == MAP_FAILED)
            return fail("cannot map " + kdev::printable(path) + ": " + std::strerror(errno), error);
        memory_ = {static_cast<unsigned char*>(map_) + static_cast<std::size_t>(first), width,
                   height, static_cast<int>(pitch), format};
        return true;
    }

private:
    // Every failure after keepFramebufferMode goes through here, so the driver is put back at
    // once.
    bool fail(const std::string& line, std::string* error) {
        *error = line;
        restoreFramebufferMode();  // a failed start leaves the driver as it was
        return false;
    }

    int fd_ = -1;
    void* map_ = nullptr;
    std::size_t mapBytes_ = 0;
    PanelMemory memory_;
};

}  // namespace

// Null with *error set on failure; the destructor closes and unmaps whatever open got to.
std::unique_ptr<PanelDevice> openFbdev(const std::string& path, kdev::PixelFormat wanted,
                                       std::string* error) {
    auto panel = std::make_unique<FbdevPanel>();
    if (!panel->open(path, wanted, error)) return nullptr;
    return panel;
}

}  // namespace khost
