#include "common/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace kdev {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// How often an open waits to see whether a FIFO has found its reader.
constexpr int kReaderPollMs = 20;

int g_writeStop = -1;

// EINTR is only ever a wait for a reader that the stop cut short: a write the system
// interrupted is tried again.
std::string reason(const std::string& path, int error) {
    return "cannot write " + path + ": " +
           (error == EINTR ? "nobody was reading it when the run was asked to stop"
                           : std::strerror(error));
}

// A regular file the user may replace: one they could write, and for root (whom the system
// lets write anything) one whose owner kept the write bit.
bool mayReplace(const std::string& path, const struct stat& st) {
    if (geteuid() == 0) return (st.st_mode & S_IWUSR) != 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The files being written, for removeUnfinishedFiles: fixed slots, each path copied in before
// the slot is marked used, so a handler never reads half a name.
struct Pending {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    volatile sig_atomic_t used;
};
constexpr int kPendingSlots = 8;
Pending g_pending[kPendingSlots];

int notePending(const std::string& path, const struct stat& st) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        if (g_pending[i].used) continue;
        std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
        g_pending[i].device = st.st_dev;
        g_pending[i].inode = st.st_ino;
        g_pending[i].used = 1;
        return i;
    }
    return -1;
}

void forgetPending(int slot) {
    if (slot >= 0) g_pending[slot].used = 0;
}

// Removes path only while it still names the file this run made.
void removeIfOurs(const char* path, dev_t device, ino_t inode) {
    struct stat st {};
    if (lstat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode) unlink(path);
}

// What the umask leaves of rw-rw-rw-, the permissions fopen would give a new file.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where writing to path leads, as open() would go: each symbolic link in turn replaced by what
// it points to (relative to the link's folder), down to a name that is not a link, which need
// not exist yet. A link to nothing is so written through rather than replaced. False, with
// ELOOP, for a chain of links that does not end.
bool followLinks(const std::string& path, std::string* result) {
    std::string at = path;
    for (int links = 0; links <= 40; ++links) {
        char target[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), target, sizeof target);
        // Not a link, nothing there, or a folder on the way that is not one: open() says which.
        if (n < 0) {
            *result = at;
            return true;
        }
        if (static_cast<std::size_t>(n) == sizeof target) break;
        const std::string to(target, static_cast<std::size_t>(n));
        at = to.front() == '/' ? to : folderOf(at) + "/" + to;
    }
    errno = ELOOP;
    return false;
}

// Opens a file that is there already. A FIFO that nobody has open for reading is waited for,
// as a shell's `>` waits, until a reader comes or the run is asked to stop (then EINTR): the
// open itself never blocks. Once open, the descriptor blocks as usual.
int openExisting(const std::string& path, int flags) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
        if (fd >= 0) {
            const int status = fcntl(fd, F_GETFL);
            if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
            return fd;
        }
        const int failure = errno;
        struct stat st {};
        if (failure != ENXIO || stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            errno = failure;
            return -1;
        }
        pollfd stop{g_writeStop, POLLIN, 0};
        if (poll(&stop, 1, kReaderPollMs) > 0 && (stop.revents & POLLIN)) {
            errno = EINTR;
            return -1;
        }
    }
}

}  // namespace

void removeUnfinishedFiles() {
    for (Pending& p : g_pending)
        if (p.used) removeIfOurs(p.path, p.device, p.inode);
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, std::string* error, Mode mode) {
    abandon();
    path_ = path;
    errno_ = 0;
    auto refuse = [&](int e) {
        if (error) *error = reason(path, e);
        return false;
    };
    if (path.empty()) return refuse(ENOENT);

    // A symbolic link stays a link: the file it leads to is the one written, or made when the
    // link points to nothing yet. (What the system itself resolves, /dev/stdout's link to a
    // pipe among them, is opened by its own name.)
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    final_ = path;
    if (!exists && !followLinks(path, &final_)) return refuse(errno);
    if (exists && S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (exists && S_ISREG(st.st_mode) && !mayReplace(path, st)) return refuse(EACCES);
    if (mode == Mode::Streamed || (exists && !S_ISREG(st.st_mode))) {
        // A device or a pipe is written as it is: renaming over it would replace it. A file
        // made here is the one to remove on failure; one that was there before is left.
        const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
        fd_ = ::open(final_.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created_ = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) fd_ = openExisting(final_, flags | O_TRUNC);
        if (fd_ < 0) return refuse(errno);
        regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
        created_ = created_ && regular_;
        keptOld_ = regular_ && !created_;
        if (created_) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
            pending_ = notePending(final_, st);
        }
        return true;
    }

    if (exists) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) final_ = resolved;
    }
    std::string pattern = folderOf(final_) + "/." + nameOf(final_).substr(0, 200) + ".XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return refuse(errno);
    temp_ = pattern;
    regular_ = true;
    struct stat made {};
    if (fstat(fd_, &made) == 0) pending_ = notePending(temp_, made);
    fchmod(fd_, exists ? (st.st_mode & 07777) : newFileMode());
    return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (fd_ < 0 || errno_) return false;
    buffer_.append(static_cast<const char*>(data), size);
    return buffer_.size() < kBufferBytes || flushBuffer();
}

void OutputFile::fail(int error) {
    if (!errno_) errno_ = error ? error : EIO;
}

namespace {

// Whether fd can take PIPE_BUF bytes now, after waiting for room; false once the run has been
// asked to stop and nobody has read for a second.
bool roomToWrite(int fd) {
    bool stopped = false;
    for (;;) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {g_writeStop, POLLIN, 0}};
        const int n = poll(p, stopped ? 1 : 2, stopped ? 1000 : -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || p[0].revents) return true;  // writable, or write() says what is wrong
        if (stopped) return false;               // a second after the stop and still no room
        stopped = (p[1].revents & POLLIN) != 0;
    }
}

}  // namespace

void setWriteStopDescriptor(int fd) { g_writeStop = fd; }

bool writeAll(int fd, std::string_view bytes) {
    struct stat st {};
    const bool mayWait = g_writeStop >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
    while (!bytes.empty()) {
        std::size_t chunk = bytes.size();
        if (mayWait) {
            if (!roomToWrite(fd)) {
                errno = EINTR;
                return false;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = ::write(fd, bytes.data(), chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = 0;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool OutputFile::flushBuffer() {
    if (fd_ < 0 || errno_) return false;
    const bool written = writeAll(fd_, std::string_view(buffer_.data(), buffer_.size()));
    if (!written) fail(errno ? errno : ENOSPC);
    buffer_.clear();
    return written;
}

bool OutputFile::flush() { return flushBuffer(); }

bool OutputFile::writeAt(unsigned long long offset, const void* data, std::size_t size) {
    if (!seekable()) fail(ESPIPE);
    if (!flushBuffer()) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<unsigned long long>(n);
    }
    return true;
}

bool OutputFile::finish(std::string* error) {
    flushBuffer();
    // Only a regular file can be synced; a device or a pipe has nothing to wait for.
    if (!errno_ && regular_ && fsync(fd_) != 0) fail(errno);
    if (::close(fd_) != 0 && errno != EINTR) fail(errno);
    fd_ = -1;
    if (!errno_ && !temp_.empty() && rename(temp_.c_str(), final_.c_str()) != 0) fail(errno);
    if (!errno_) {
        forgetPending(pending_);
        pending_ = -1;
        temp_.clear();
        created_ = false;
        keptOld_ = false;
        return true;
    }
    if (error) *error = reason(path_, errno_) + leftBehind();
    return false;
}

bool OutputFile::commit(std::string* error) {
    if (fd_ < 0) {
        if (error) *error = reason(path_, errno_ ? errno_ : EBADF) + leftBehind();
        return false;
    }
    const bool ok = finish(error);
    if (!ok) abandon();
    return ok;
}

std::string OutputFile::leftBehind() const {
    if (!keptOld_) return {};
    char resolved[PATH_MAX];
    const std::string where = realpath(path_.c_str(), resolved) ? resolved : path_;
    return "; the part written is left in " + where;
}

void OutputFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    if (created_)
        removeIfOurs(final_.c_str(), static_cast<dev_t>(device_), static_cast<ino_t>(inode_));
    forgetPending(pending_);
    pending_ = -1;
    temp_.clear();
    created_ = false;
    keptOld_ = false;
    regular_ = false;
    buffer_.clear();
}

}  // namespace kdev
