// kestrova [options]: builds the emulated handheld the options describe, starts the program
// on it the way the handheld would, and exits with the program's result.
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

#include "core/device.h"
#include "common/strings.h"
#include "common/output_file.h"
#include "core/trace.h"
#include "headless/headless.h"
#include "host_frontend.h"
#include "headless/script.h"
#include "instances/instances.h"
#include "options.h"
#include "resources/resources.h"
#include "say.h"
#include "signals.h"
#include "watch.h"

// The program's entry, called as the platform would.
int AppMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showMode);

// The program's compiled resources, linked in by the build.
extern "C" const unsigned char kestrova_res[];
extern "C" const unsigned char kestrova_res_end[];

namespace {

int fail(const std::string& message) {
    khost::say(message);
    return 2;
}

// Descriptors 0 to 2 that came closed are given /dev/null, so no file or pipe this run opens
// takes their place (and gets what is meant for stderr). True when standard input was closed.
bool fillStandardDescriptors() {
    bool inputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 0) inputClosed = true;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
    return inputClosed;
}

// Whether path is this process's standard input by another name: "-", /dev/stdin,
// /dev/fd/0, /proc/self/fd/0 or /proc/PID/fd/0, or a symbolic link to one of them.
bool namesStandardInput(std::string path) {
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/0";
    for (int links = 0; links < 40; ++links) {
        if (path == "-" || path == "/dev/stdin" || path == "/dev/fd/0" ||
            path == "/proc/self/fd/0" || path == own)
            return true;
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return false;
        std::string next(target, static_cast<std::size_t>(n));
        if (next[0] != '/' && path.find('/') != std::string::npos)
            next = path.substr(0, path.rfind('/') + 1) + next;
        path = next;
    }
    return false;
}

// What a file name comes to, so that two spellings of one file compare equal: an existing
// file is its device and inode (through a link, a hard link, another path to it); one not there
// yet is its absolute path, the folders' links resolved and a dangling link followed.
std::string placeOf(std::string path) {
    if (path == "-") path = "/dev/stderr";  // the trace's name for standard error
    namespace fs = std::filesystem;
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0)
            return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        const fs::path next(std::string(target, static_cast<std::size_t>(n)));
        path = next.is_absolute() ? next.string() : (fs::path(path).parent_path() / next).string();
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return "path " + path;
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return "path " + (ec ? absolute.lexically_normal() : resolved).string();
}

// /dev/null keeps nothing: writing it twice harms nothing.
bool isNullDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
           minor(st.st_rdev) == 3;
}

// The first two outputs of the command line that are one file, as "--trace and --record both
// write FILE: ..."; empty when there are none. The tour's folder counts, and so do the pictures
// it will write into it. Script lines are only read later.
std::string sharedOutput(const khost::HostOptions& options) {
    struct Output {
        std::string what, path;
    };
    std::vector<Output> outputs;
    if (!options.trace.empty()) outputs.push_back({"--trace", options.trace});
    if (!options.record.empty()) outputs.push_back({"--record", options.record});
    if (!options.tour.empty()) {
        outputs.push_back({"--tour", options.tour});
        for (const khost::ScriptCommand& c : khost::tourScript(options.tour))
            if (c.kind == khost::ScriptCommand::Kind::Screenshot)
                outputs.push_back({"--tour's picture", c.file});
    }
    std::vector<std::string> places;
    for (const Output& o : outputs) places.push_back(placeOf(o.path));
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (places[i] != places[j] || isNullDevice(outputs[j].path)) continue;
            std::string line = outputs[i].what + " and " + outputs[j].what + " both write " +
                               kdev::printable(outputs[j].path);
            if (outputs[i].path != outputs[j].path)
                line += " (as " + kdev::printable(outputs[i].path) + ")";
            return line + ": give each its own file";
        }
    return {};
}

// A start that found this device's program already running says whether it came forward: it
// did only when the running one confirmed the request in time. Nothing when there was none.
enum class Handover { None, Done, NoAnswer };
Handover reportHandover(kdev::Device& device, const khost::DeviceIdentity& identity) {
    const kdev::Instances* instances = device.instances();
    const auto handover = instances ? instances->handover() : std::nullopt;
    if (!handover) return Handover::None;
    // A stop signal cut the wait short: the signal's own line says how the run ended.
    if (!handover->reached && khost::stopSignal()) return Handover::NoAnswer;
    const std::string title = kdev::printable(handover->title);
    if (handover->reached)
        khost::say(std::string("brought the running ") + title + " (" + identity.description +
                   ") forward");
    else
        khost::say(std::string("found the running ") + title + " (" + identity.description +
                   "), but it did not answer");
    return handover->reached ? Handover::Done : Handover::NoAnswer;
}

// An output that could not be opened at start-up. When a stop signal cut short the wait for
// it (a FIFO nobody read), the run ends as that signal ends it, and says what was not written.
int failOutput(const char* option, const char* none, const std::string& error) {
    if (const int signal = khost::stopSignal()) {
        fail(khost::signalName(signal) + ": the program was closed; " + none +
             kdev::printable(error));
        return 128 + signal;
    }
    return fail(std::string(option) + ": " + kdev::printable(error));
}

int run(int argc, char** argv) {
    const bool inputClosed = fillStandardDescriptors();
    khost::hearTheDevice();
    int exitCode = 0;
    std::optional<khost::HostOptions> options = khost::parseOptions(argc, argv, &exitCode);
    if (!options) return exitCode;
    // One output would silently replace the other.
    if (const std::string shared = sharedOutput(*options); !shared.empty()) return fail(shared);

    // From here on a stop signal closes the program in order: while the script is read it ends
    // the reading, later it closes the main window.
    std::string error;
    if (!khost::installStopSignals(&error)) return fail(error);
    // A write to a pipe nobody reads gives way to a stop signal.
    kdev::setWriteStopDescriptor(khost::stopDescriptor());

    // The headless input (a script, or the tour), read whole before anything else is made.
    std::vector<khost::ScriptCommand> script;
    const std::string& tour = options->tour;
    if (!tour.empty()) {
        struct stat st {};
        if (mkdir(tour.c_str(), 0755) != 0 &&
            (errno != EEXIST || stat(tour.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return fail("--tour: cannot make the folder " + kdev::printable(tour) + ": " +
                        std::strerror(errno == EEXIST ? ENOTDIR : errno));
        script = khost::tourScript(tour);
    } else if (inputClosed && namesStandardInput(options->script)) {
        // Standard input holds /dev/null now, which would read as an empty script.
        return fail("cannot read the script " +
                    (options->script == "-" ? std::string("from standard input")
                                            : kdev::printable(options->script)) +
                    ": " + std::strerror(EBADF));
    } else if (!options->script.empty()) {
        std::optional<std::vector<khost::ScriptCommand>> parsed =
            khost::loadScript(options->script, &error, khost::stopDescriptor());
        if (!parsed && error.empty() && khost::stopSignal()) {
            fail(khost::signalName(khost::stopSignal()) +
                 ": stopped while reading the script; nothing was run");
            return 128 + khost::stopSignal();
        }
        if (!parsed) {
            khost::sayLine(error);
            return 2;
        }
        script = std::move(*parsed);
    }

    // The front end the options ask for (host_frontend.h): a real panel, whose memory the
    // screen is; the script headless; else a window on the desktop.
    const khost::FrontEndKind& kind = khost::chooseFrontEnd(*options);
    khost::FrontEndStart start{*options, std::move(script)};
    std::unique_ptr<kdev::Screen> screen;
    std::unique_ptr<khost::HostFrontEnd> frontEnd = kind.open(start, &screen, &error);
    if (!frontEnd) return fail(error);

    // Watching it draw: a front end that shows the program as it draws gets the pacer, which
    // presents while the program runs and may slow it down; a recording sees every presented
    // frame. Headless, the times are the virtual clock's.
    std::unique_ptr<khost::Watch> watch;
    if (kind.showsDrawing || !options->record.empty()) {
        khost::Watch::Options watching;
        watching.clock = kind.clock;
        watching.slow = options->slow;
        watching.record = options->record;
        watching.recordZoom = options->recordZoom;
        watching.realTime = options->realTime;
        watching.stopFd = khost::stopDescriptor();
        watch = khost::Watch::create(*frontEnd, *screen, watching, &error);
        if (!watch) return failOutput("--record", "no recording: ", error);
    }

    kdev::DeviceOptions deviceOptions;
    deviceOptions.faults = options->faults;
    const khost::DeviceIdentity identity = khost::deviceIdentity(*options, frontEnd->desktop());
    deviceOptions.deviceName = identity.name;
    deviceOptions.shareWindows = !identity.name.empty();
    deviceOptions.interruptDescriptor = khost::stopDescriptor();
    kdev::FrontEnd& shown = watch ? static_cast<kdev::FrontEnd&>(*watch) : *frontEnd;
    kdev::Device device(std::move(screen), shown, deviceOptions);
    if (!options->trace.empty() && !device.trace().open(options->trace, &error))
        return failOutput("--trace", "no trace: ", error);
    frontEnd->attach(device, watch.get());

    const kdev::Bytes image(kestrova_res,
                            static_cast<std::size_t>(kestrova_res_end - kestrova_res));
    HINSTANCE instance = device.resources().addModule(image, &error);
    if (!instance) return fail("the program's resources are damaged: " + error);

    static char16_t commandLine[] = u"";
    const int result = AppMain(instance, nullptr, commandLine, SW_SHOW);
    const Handover handover = reportHandover(device, identity);
    // Its work was to hand over, so script lines it did not run are not a failure.
    const bool handedOver = handover != Handover::None;

    // One line for what went wrong first; the trace is whole even then, or absent.
    std::string traceError;
    const bool traceWritten = device.trace().close(&traceError);
    std::string recordError;
    const bool recorded = !watch || watch->finish(&recordError);
    // A run a signal ended says on its one line whether its recording is whole or absent.
    std::string recording;
    if (watch && watch->records())
        recording = recorded ? "; the recording " + kdev::printable(options->record) + " is whole"
                             : "; no recording: " + kdev::printable(recordError);
    if (const std::string failure = frontEnd->failure(); !failure.empty()) {
        // A write that gave way to a stop signal ends the run as the signal does.
        if (const int signal = khost::stopSignal()) {
            fail(khost::signalName(signal) + ": the program was closed; " + failure + recording);
            return 128 + signal;
        }
        khost::sayLine(failure);
        return 2;
    }
    const std::string unrun = handedOver ? std::string() : frontEnd->firstUnrun();
    if (const int signal = khost::stopSignal()) {
        std::string line = khost::signalName(signal) + ": the program was closed";
        if (!unrun.empty()) line += "; " + frontEnd->notRun();
        fail(line + recording);
        return 128 + signal;
    }
    if (!unrun.empty()) {
        khost::sayLine(unrun + ": not run: the program has ended");
        return 2;
    }
    if (!traceWritten) return fail("--trace: " + kdev::printable(traceError));
    if (!recorded) return fail("--record: " + kdev::printable(recordError));
    if (handover == Handover::NoAnswer) return 3;
    return result;
}

// Memory set aside before anything else runs and given back when the heap first runs dry, so
// that the exception that reports it, and the unwinding after it, still find room. Before
// main() (the option parser's static tables) no exception could be caught: the run ends there
// and then, having written nothing.
void* g_reserve = nullptr;
bool g_running = false;
constexpr std::size_t kReserveBytes = 256 * 1024;

[[noreturn]] void outOfMemoryAtStart() {
    static const char message[] = "kestrova: out of memory\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(2);
}

void onOutOfMemory() {
    if (!g_running) outOfMemoryAtStart();
    std::free(g_reserve);
    g_reserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

struct MemoryReserve {
    MemoryReserve() {
        g_reserve = std::malloc(kReserveBytes);
        if (!g_reserve) outOfMemoryAtStart();
        std::set_new_handler(onOutOfMemory);
    }
};
__attribute__((init_priority(101))) MemoryReserve g_memoryReserve;

}  // namespace

int main(int argc, char** argv) {
    g_running = true;
    // Whatever runs out of memory, in the device, the program or the host, ends here: the
    // unwinding has closed the windows, removed this instance's registration and every file
    // not yet complete.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        khost::say("out of memory");
    } catch (const std::exception& e) {
        khost::say(kdev::printable(e.what()));
    }
    return 2;
}
