#include "settings.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/output_file.h"
#include "desktop/place_store.h"

namespace khost {

namespace {

constexpr int kLockWaitMs = 2000;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The file's places. read.problem is set when the file is there but unreadable or damaged;
// what can be read still counts.
kdesk::ConfRead readPlaces(const std::string& folder) {
    const std::string path = folder + "/" + std::string(kdesk::kConfName);
    // Non-blocking, so that a fifo under the name cannot stall the start.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT && errno != ENOTDIR)
            return {{}, kdesk::cannotRead(path, std::strerror(errno))};
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {{}, kdesk::cannotRead(path, "not a regular file")};
    std::string text(kdesk::kMaxConfBytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {{}, kdesk::cannotRead(path, std::strerror(errno))};
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    text.resize(size);
    return kdesk::readConf(text, path, kdesk::kLinuxConf);
}

// Holds an exclusive lock on the folder while the file is read and replaced, so that two
// windows saving at once both keep their entries. Best effort: after a while it goes on
// without, as the rename still leaves a whole file.
class FolderLock {
public:
    explicit FolderLock(int dir) : dir_(dir) {
        for (int waited = 0; waited < kLockWaitMs; waited += 5) {
            if (::flock(dir_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            ::poll(nullptr, 0, 5);
        }
    }
    ~FolderLock() {
        if (locked_) ::flock(dir_, LOCK_UN);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int dir_;
    bool locked_ = false;
};

}  // namespace

std::string settingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/kestrova";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/kestrova";
    return {};
}

std::optional<WindowPlace> loadWindowPlace(const std::string& folder, const PlaceKey& key,
                                           std::string* warning) {
    if (folder.empty()) return std::nullopt;
    const kdesk::ConfRead read = readPlaces(folder);
    if (!read.problem.empty() && warning) *warning = kdesk::openingWarning(read.problem);
    return kdesk::findPlace(read.places, key);
}

bool saveWindowPlace(const std::string& folder, const PlaceKey& key, const WindowPlace& place,
                     std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = kdesk::cannotRemember(folder, why);
        return false;
    };
    if (folder.empty()) return fail("no folder for settings (HOME is not set)");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(std::strerror(errno));
    FolderLock lock(dir.get());

    // Whatever cannot be read of the old file is dropped: the new one is whole again.
    std::vector<kdesk::PlaceEntry> places = readPlaces(folder).places;
    kdesk::rememberPlace(&places, key, place);
    const std::string text = kdesk::confText(places, kdesk::kLinuxConf);

    const std::string name(kdesk::kConfName);
    const std::string temp = name + ".tmp-" + std::to_string(::getpid());
    Fd out(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                    0600));
    if (!out) return fail(std::strerror(errno));
    errno = 0;
    int failure = 0;
    if (!kdev::writeAll(out.get(), text) || ::fsync(out.get()) != 0)
        failure = errno ? errno : EIO;
    else if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0)
        failure = errno;
    if (failure) {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return fail(std::strerror(failure));
    }
    return true;
}

}  // namespace khost
