// DRM/KMS: a dumb buffer made, shown on the card's first connected screen and mapped; the
// screen's own buffer shown again on the way out.
#include <drm_fourcc.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/strings.h"
#include "fbdev/panel_device.h"

namespace khost {

namespace {

// A display card shown through KMS: open picks the first connected connector with modes and its
// preferred mode, finds a CRTC, then tries pixel formats until a dumb buffer of that format can be
// made, added as a frame buffer, shown and mapped.
class DrmPanel : public PanelDevice {
public:
    // Undoes open in reverse and works on a panel that stopped part way, since every field starts
    // at zero or -1. The saved CRTC is shown again only when fb_ is set, which happens only after
    // this panel's buffer was shown.
    ~DrmPanel() override {
        if (fb_) {
            if (savedCrtc_) {
                drmModeSetCrtc(fd_, savedCrtc_->crtc_id, savedCrtc_->buffer_id, savedCrtc_->x,
                               savedCrtc_->y, &connector_, 1, &savedCrtc_->mode);
            }
            drmModeRmFB(fd_, fb_);
        }
        if (savedCrtc_) drmModeFreeCrtc(savedCrtc_);
        if (map_ && map_ != MAP_FAILED) munmap(map_, mapBytes_);
        if (dumbHandle_) {
            drm_mode_destroy_dumb destroy{};
            destroy.handle = dumbHandle_;
            drmIoctl(fd_, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
        }
        if (fd_ >= 0) close(fd_);
    }

    const PanelMemory& memory() const override { return memory_; }
    // No clip rectangles: the whole frame buffer is marked changed; the result is not checked.
    void flush() override { drmModeDirtyFB(fd_, fb_, nullptr, 0); }

    bool open(const std::string& path, kdev::PixelFormat wanted, std::string* error) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return fail(openError(path, kDrmMajor), error);
        drmModeRes* res = drmModeGetResources(fd_);
        if (!res) return fail(kdev::printable(path) + " is not a DRM/KMS display card", error);
        drmModeConnector* conn = nullptr;
        // Stops at the first connector that is connected and has at least one mode; every other
        // one fetched is freed.
        for (int i = 0; i < res->count_connectors && !conn; ++i) {
            drmModeConnector* c = drmModeGetConnector(fd_, res->connectors[i]);
            if (c && c->connection == DRM_MODE_CONNECTED && c->count_modes > 0)
                conn = c;
            else if (c)
                drmModeFreeConnector(c);
        }
        if (!conn) {
            drmModeFreeResources(res);
            return fail(kdev::printable(path) + ": no connected screen", error);
        }
        // modes[0] stands when no mode is marked preferred.
        drmModeModeInfo mode = conn->modes[0];
        for (int i = 0; i < conn->count_modes; ++i)
            if (conn->modes[i].type & DRM_MODE_TYPE_PREFERRED) {
                mode = conn->modes[i];
                break;
            }
        connector_ = conn->connector_id;
        std::uint32_t crtc = 0;
        // The CRTC the connector's current encoder drives comes first; otherwise the first CRTC
        // any of its encoders can drive, bit i of possible_crtcs standing for res->crtcs[i].
        if (drmModeEncoder* enc =
                conn->encoder_id ? drmModeGetEncoder(fd_, conn->encoder_id) : nullptr) {
            crtc = enc->crtc_id;
            drmModeFreeEncoder(enc);
        }
        for (int e = 0; e < conn->count_encoders && !crtc; ++e) {
            drmModeEncoder* enc = drmModeGetEncoder(fd_, conn->encoders[e]);
            if (!enc) continue;
            for (int i = 0; i < res->count_crtcs && !crtc; ++i)
                if (enc->possible_crtcs & (1u << i)) crtc = res->crtcs[i];
            drmModeFreeEncoder(enc);
        }
        drmModeFreeConnector(conn);
        drmModeFreeResources(res);
        if (!crtc)
            return fail(kdev::printable(path) + ": no display controller for the screen", error);
        // May be null; the destructor then shows nothing back.
        savedCrtc_ = drmModeGetCrtc(fd_, crtc);

        // The device's own order first (the buffer is then the screen memory), then the common
        // 16-bit order and 32 bits, converted on present.
        struct Candidate {
            std::uint32_t fourcc;
            PanelFormat format;
        };
        // The fields are bits per pixel, then red, green and blue as offset and length: the own
        // formats keep red in the low bits (own565: red 0–4, green 5–10, blue 11–15), the rgb ones
        // keep it in the high bits.
        const PanelFormat own565{16, {0, 5}, {5, 6}, {11, 5}}, own555{16, {0, 5}, {5, 5}, {10, 5}};
        const PanelFormat rgb565{16, {11, 5}, {5, 6}, {0, 5}}, rgb555{16, {10, 5}, {5, 5}, {0, 5}};
        const PanelFormat xrgb{32, {16, 8}, {8, 8}, {0, 8}};
        std::vector<Candidate> candidates;
        if (wanted == kdev::PixelFormat::Rgb555)
            candidates = {{DRM_FORMAT_XBGR1555, own555}, {DRM_FORMAT_XRGB1555, rgb555}};
        else
            candidates = {{DRM_FORMAT_BGR565, own565}, {DRM_FORMAT_RGB565, rgb565}};
        candidates.push_back({DRM_FORMAT_XRGB8888, xrgb});
        const int width = mode.hdisplay, height = mode.vdisplay;
        std::string last = "no format accepted";
        // Each failed candidate leaves its reason in last and its buffer destroyed; only the last
        // reason is reported.
        for (const Candidate& c : candidates) {
            drm_mode_create_dumb create{};
            create.width = static_cast<std::uint32_t>(width);
            create.height = static_cast<std::uint32_t>(height);
            create.bpp = c.format.bitsPerPixel;
            if (drmIoctl(fd_, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) {
                last = std::string("cannot make a buffer: ") + std::strerror(errno);
                continue;
            }
            std::uint32_t handles[4] = {create.handle}, pitches[4] = {create.pitch},
                          offsets[4] = {};
            std::uint32_t fb = 0;
            if (drmModeAddFB2(fd_, static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height), c.fourcc, handles, pitches,
                              offsets, &fb, 0) == 0) {
                if (drmModeSetCrtc(fd_, crtc, fb, 0, 0, &connector_, 1, &mode) == 0) {
                    drm_mode_map_dumb mapDumb{};
                    mapDumb.handle = create.handle;
                    // Recorded before mapping, so a mapping failure still leaves the destructor to
                    // show the saved CRTC, remove the frame buffer and destroy the buffer.
                    dumbHandle_ = create.handle;
                    fb_ = fb;
                    if (drmIoctl(fd_, DRM_IOCTL_MODE_MAP_DUMB, &mapDumb) != 0)
                        return fail("cannot map the buffer on " + kdev::printable(path) + ": " +
                                        std::strerror(errno),
                                    error);
                    mapBytes_ = static_cast<std::size_t>(create.size);
                    map_ = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                static_cast<off_t>(mapDumb.offset));
                    if (map_ == MAP_FAILED)
                        return fail("cannot map the buffer on " + kdev::printable(path) + ": " +
                                        std::strerror(errno),
                                    error);
                    // The new buffer is already on screen, so it is cleared to black.
                    std::memset(map_, 0, mapBytes_);
                    // The driver's pitch is kept, as it can exceed width times bytes per pixel.
                    memory_ = {static_cast<unsigned char*>(map_), width, height,
                               static_cast<int>(create.pitch), c.format};
                    return true;
                }
                last = std::string("cannot show a buffer: ") + std::strerror(errno);
                if (errno == EACCES || errno == EPERM)
                    last += " (another program, a desktop, is the display's master)";
                // This candidate's frame buffer and buffer go before the next is tried.
                drmModeRmFB(fd_, fb);
            } else {
                last = std::string("cannot make a frame buffer: ") + std::strerror(errno);
            }
            drm_mode_destroy_dumb destroy{};
            destroy.handle = create.handle;
            drmIoctl(fd_, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
        }
        return fail(kdev::printable(path) + ": " + last, error);
    }

private:
    static bool fail(const std::string& line, std::string* error) {
        *error = line;
        return false;
    }

    int fd_ = -1;
    void* map_ = nullptr;
    std::size_t mapBytes_ = 0;
    std::uint32_t fb_ = 0, dumbHandle_ = 0, connector_ = 0;
    drmModeCrtc* savedCrtc_ = nullptr;
    PanelMemory memory_;
};

}  // namespace

// Null with *error set on failure; the partly opened panel is released by its destructor.
std::unique_ptr<PanelDevice> openDrm(const std::string& path, kdev::PixelFormat wanted,
                                     std::string* error) {
    auto panel = std::make_unique<DrmPanel>();
    if (!panel->open(path, wanted, error)) return nullptr;
    return panel;
}

}  // namespace khost
