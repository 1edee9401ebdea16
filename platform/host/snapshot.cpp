/*
 * Turns the device screen into files a person can open, and decides where screenshots go. writePng
 * and writeDump stream rows into a kdev::OutputFile and return what file.commit reports, while
 * libpng's errors come back to writePng through setjmp once pngError has jumped. screenshotPath
 * stamps a name with local time and counts past taken names. screenshotFolder chooses among the
 * rule's fields, and askPicturesFolder runs a helper on a pipe under one deadline that reap also
 * keeps.
 */
#include "snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "common/output_file.h"
#include "common/strings.h"
#include "rgba.h"

namespace khost {

namespace {

// libpng reports through these instead of printing: a write error or its own failure ends the
// picture, and warnings are of no use to anyone here.
void pngWrite(png_structp png, png_bytep data, png_size_t size) {
    // The OutputFile comes from png_set_write_fn in writePng.
    auto* file = static_cast<kdev::OutputFile*>(png_get_io_ptr(png));
    bool ok = false;
    try {  // nothing may unwind through libpng
        ok = file->write(data, size);
    } catch (const std::bad_alloc&) {
        // Marking the file failed with ENOMEM lets commit give the reason; ok stays false, so
        // png_error below still ends the picture.
        file->fail(ENOMEM);
    }
    // png_error reaches pngError, which jumps back to writePng's setjmp: this call never returns.
    if (!ok) png_error(png, "write");
}

void pngFlush(png_structp) {}

// An error handler must not return to libpng; png_longjmp with 1 makes writePng's setjmp return
// nonzero.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

// rows and row are built before setjmp, so a jump back to it leaves them whole, and they are
// destroyed on the ordinary return.
bool writePng(const std::string& path, const kdev::Screen& screen, std::string* error) {
    const int w = screen.width(), h = screen.height();
    const RgbaRows rows(screen);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    kdev::OutputFile file;
    // A failure to open is returned with whatever open put in *error.
    if (!file.open(path, error)) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Either allocation failing is treated as running out of memory: the file is marked failed and
    // commit reports it.
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        file.fail(ENOMEM);
        return file.commit(error);
    }
    // Nothing with a destructor is made between here and the rows' end: png_error jumps back.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.fail(ENOMEM);  // unless a write failed first, the encoder ran out of memory
        return file.commit(error);
    }
    png_set_write_fn(png, &file, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // the rows' fourth byte is not written
    for (int y = 0; y < h; ++y) {
        // row holds w 32-bit values; libpng reads each as four bytes, red, green, blue, then the
        // filler it drops.
        rows.row(screen, y, row.data());
        png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
    }
    // png_write_end ends the PNG stream; only then does commit decide the result.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file.commit(error);
}

bool writeDump(const std::string& path, const kdev::Screen& screen, std::string* error) {
    // Two bytes per pixel: a 320-wide screen gives 640-byte rows.
    std::vector<unsigned char> row(static_cast<std::size_t>(screen.width()) * 2);
    kdev::OutputFile file;
    if (!file.open(path, error)) return false;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const std::uint16_t v = screen.get(x, y);
            // Low byte first: 0x1234 is written as 0x34 then 0x12.
            row[static_cast<std::size_t>(x) * 2] = static_cast<unsigned char>(v & 0xFF);
            row[static_cast<std::size_t>(x) * 2 + 1] = static_cast<unsigned char>(v >> 8);
        }
        // After a failed write the remaining rows are not tried; commit then reports the failure.
        if (!file.write(row.data(), row.size())) break;
    }
    return file.commit(error);
}

std::filesystem::path screenshotPath(const std::filesystem::path& folder, const std::string& stem) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = stem + "-" + stamp;
    std::filesystem::path path = folder / (base + ".png");
    std::error_code ec;
    // Tries -2 up to -999; if -999 is taken too, it is returned anyway, and a name whose existence
    // cannot be checked counts as free.
    for (int n = 2; std::filesystem::exists(path, ec) && n < 1000; ++n)
        path = folder / (base + "-" + std::to_string(n) + ".png");
    // With ec set, absolute returns an empty path, which callers take as the current folder.
    return std::filesystem::absolute(path, ec);
}

std::filesystem::path screenshotFolder(const ScreenshotFolderRule& rule) {
    // The checks run in the order the rule sets: with no option, no terminal and no pictures
    // answer, a home of "/h" gives /h/Pictures/Kestrova.
    if (!rule.option.empty()) return rule.option;
    if (rule.fromTerminal) return {};
    if (rule.pictures) return std::filesystem::path(*rule.pictures) / "Kestrova";
    if (!rule.home.empty() && rule.home[0] == '/')
        return std::filesystem::path(rule.home) / "Pictures" / "Kestrova";
    return {};
}

// Only descriptors 0 and 2 are checked; standard output being a terminal does not count.
bool startedFromTerminal() { return ::isatty(0) == 1 || ::isatty(2) == 1; }

namespace {

// The child's end: reaped within `deadline`, else killed and then reaped. True when it ended
// by itself with status 0.
bool reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    // Checks without blocking every 5 ms; a deadline already passed gives one check, then the
    // kill.
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Only a normal exit with status 0 succeeds; a child ended by a signal gives false.
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Any waitpid error but EINTR gives false without a kill.
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        ::poll(nullptr, 0, 5);
    }
    ::kill(pid, SIGKILL);
    // The blocking wait after SIGKILL leaves no zombie; EINTR retries it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return false;
}

}  // namespace

std::optional<std::string> askPicturesFolder(std::chrono::milliseconds limit,
                                             const std::string& program) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int out[2];
    // With O_CLOEXEC on both ends, exec closes the child's copies, so its standard output from
    // dup2 is the only write end left there.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and error go to /dev/null, so the helper neither reads from nor prints to
    // this process's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with the usual signals, whatever this process blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Reset to default in the child, since an ignored signal would pass through exec: signals.cpp
    // ignores SIGXFSZ.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string name = program, argument = "PICTURES";
    char* argv[] = {name.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // posix_spawnp searches PATH when `program` has no slash, and returns its error number rather
    // than setting errno.
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }

    // Its answer, up to a length no folder name needs, until it closes its output or time is up.
    std::string answer;
    bool whole = false;
    for (;;) {
        // Rounding up keeps 0.4 ms left as a 1 ms poll, not a zero that would end the loop early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only end of file makes the answer whole; a read error or timeout does not.
            whole = n == 0;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        // More than 4096 bytes ends the read with whole false, so the answer is rejected.
        if (answer.size() > 4096) break;
    }
    ::close(out[0]);
    // A whole answer gives the child what remains of the deadline to exit; otherwise it is killed
    // at once.
    const bool succeeded = reap(pid, whole ? deadline : std::chrono::steady_clock::now());
    if (!whole || !succeeded) return std::nullopt;
    // One trailing newline is dropped: "/a\n" gives "/a", while "/a\n\n" keeps a newline and is
    // rejected below.
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (answer.empty() || answer[0] != '/' || answer.find('\n') != std::string::npos ||
        answer.find('\0') != std::string::npos)
        return std::nullopt;
    return answer;
}

std::string checkScreenshotFolder(const std::string& folder) {
    const std::string name = "--screenshot-dir: " + kdev::printable(folder);
    struct stat st {};
    // The empty name is caught before stat is called.
    if (folder.empty()) return "--screenshot-dir: the name is empty";
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return name + " does not exist";
        return name + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return name + " is not a folder";
    // Making files in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return name + " cannot be written into (" + std::strerror(errno) + ")";
    return {};
}

}  // namespace khost
