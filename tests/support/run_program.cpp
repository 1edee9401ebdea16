/*
 * Starts the program binary as a child process for tests and collects its exit code and output.
 * Each start builds a command line headed by KESTROVA_BINARY and an environment whose XDG folders
 * and HOME point into an instances folder. It then launches through posix_spawn, or through fork
 * and execve when something must happen in the child before exec: dropping to another user,
 * waiting on a barrier pipe, or setting resource limits. Standard output and error go to files,
 * which the run functions read back only after reaping the child. waitForTrace and catches poll a
 * child that is still running.
 */
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test runner's own environment, which environmentFor copies and edits for each child.
extern char** environ;

namespace {

// The binary's environment: its own instance and settings folders, its home and the other XDG
// folders there too (F12 saves into the home from a desktop, and a window's GL driver keeps a
// cache), and no display unless one is given.
std::vector<std::string> environmentFor(const std::string& instancesDir,
                                        const std::string& display) {
    // Inherited entries starting with any of these prefixes are dropped; all but WAYLAND_DISPLAY
    // and SDL_VIDEODRIVER are set again below (DISPLAY only when given), so the child never
    // inherits a Wayland display or an SDL driver choice.
    static const char* const kReplaced[] = {
        "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
        "XDG_DATA_HOME=",   "XDG_STATE_HOME=",  "DISPLAY=",
        "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "HOME="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // rfind at position 0 is a prefix test, and each prefix ends in '=': HOME=/root is
        // dropped, but a variable such as HOMEDIR=/x is kept.
        if (std::any_of(std::begin(kReplaced), std::end(kReplaced),
                        [&](const char* name) { return v.rfind(name, 0) == 0; }))
            continue;
        env.push_back(v);
    }
    // The runtime folder is the instances folder itself; the other XDG folders are subfolder paths
    // that nothing here creates.
    env.push_back("XDG_RUNTIME_DIR=" + instancesDir);
    env.push_back("XDG_CONFIG_HOME=" + instancesDir + "/config");
    env.push_back("XDG_CACHE_HOME=" + instancesDir + "/cache");
    env.push_back("XDG_DATA_HOME=" + instancesDir + "/data");
    env.push_back("XDG_STATE_HOME=" + instancesDir + "/state");
    env.push_back("HOME=" + instancesDir);
    // An empty display adds no DISPLAY entry at all rather than an empty one.
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

std::vector<std::string> commandFor(const std::vector<std::string>& args) {
    // argv[0] is the binary path, which both launchers also pass as the file to execute.
    std::vector<std::string> argv{KESTROVA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The null-terminated array exec wants; the strings must outlive it.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> p;
    // data() on a non-const string gives the char* that exec's signature wants without copying, so
    // growing or destroying any string afterwards leaves a dangling entry.
    for (std::string& s : strings) p.push_back(s.data());
    // The terminating null makes the array one entry longer than strings.
    p.push_back(nullptr);
    return p;
}

// Rebinds descriptors 0, 1 and 2 to the given files, creating or truncating the outputs with mode
// 0644, and returns the child's pid. It throws when posix_spawn reports failure. The string
// vectors and pointer arrays are locals that live until posix_spawn returns.
int spawn(const std::vector<std::string>& args, const std::string& instancesDir,
          const std::string& inFile, const std::string& outFile, const std::string& errFile,
          const std::string& display = "", const std::string& workDir = "") {
    std::vector<std::string> env = environmentFor(instancesDir, display);
    std::vector<std::string> argv = commandFor(args);
    std::vector<char*> envp = pointersTo(env), argp = pointersTo(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the chdir comes first, and relative inFile, outFile
    // or errFile paths are resolved from workDir.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The test runner's own dispositions are not the program's: an ignored stop signal would
    // stay ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Only these three signals are reset; POSIX_SPAWN_SETSIGDEF, set below, is what makes the set
    // take effect.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so argp[0] must name the binary's
    // file directly.
    const int rc = posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    // Both objects are destroyed before the possible throw, so a failed start does not leak them.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start kestrova");
    return pid;
}

// Starts the program with fork and exec, for what posix_spawn cannot do first: inChild runs in
// the child before its standard descriptors are set and the program is executed, and returns
// false to give up (exit code 127). Everything the child needs is made before the fork: after
// it, only plain system calls.
template <typename InChild>
pid_t forkKestrova(const std::vector<std::string>& args, const std::string& instancesDir,
                   const std::string& outFile, const std::string& errFile, InChild inChild) {
    // No display is passed, so every child started through fork has no DISPLAY.
    std::vector<std::string> env = environmentFor(instancesDir, "");
    std::vector<std::string> argv = commandFor(args);
    std::vector<char*> envp = pointersTo(env), argp = pointersTo(argv);
    // O_CLOEXEC keeps these originals out of the program: dup2 in the child makes copies on 0, 1
    // and 2 without the flag, and the originals close at execve.
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the output files");
    const pid_t pid = fork();
    if (pid == 0) {
        // inChild runs before the dup2 calls, so anything it prints goes to the runner's own
        // descriptors. Its failure, a failing dup2 and a failing execve all look the same to the
        // parent: exit code 127.
        if (!inChild()) _exit(127);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent closes its copies whether or not the fork succeeded; the child's copies keep the
    // files open.
    close(in);
    close(out);
    close(err);
    if (pid < 0) throw std::runtime_error("cannot start kestrova");
    return pid;
}

}  // namespace

int startKestrova(const std::vector<std::string>& args, const std::string& instancesDir,
                  const std::string& outFile, const std::string& errFile) {
    // Standard input is /dev/null, so any read by the program sees end of file at once.
    return spawn(args, instancesDir, "/dev/null", outFile, errFile);
}

// Blocks until pid ends and reaps it. An exit code comes back as is, and death by a signal becomes
// 128 plus the signal number, so SIGKILL (9) gives 137. It returns -1 when waitpid fails, for
// example on a pid already reaped.
int waitKestrova(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Input goes through a file rather than a pipe, so all of it is written before the child starts
// and the parent never blocks feeding it. ownInstances is made on every call but used only when no
// instancesDir is given.
RunResult runKestrova(const std::vector<std::string>& args, const std::string& input,
                      const std::string& instancesDir) {
    TempDir io;
    const std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
    writeFile(in, input);
    TempDir ownInstances;
    const int pid =
        spawn(args, instancesDir.empty() ? ownInstances.path() : instancesDir, in, out, err);
    RunResult r;
    // The outputs are read only after the child is reaped, so they hold everything it wrote.
    r.exitCode = waitKestrova(pid);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

RunResult runKestrovaAs(unsigned uid, unsigned gid, const std::vector<std::string>& args) {
    TempDir io, own;
    // The chown runs before the fork so the unprivileged child can write in its instances folder.
    // The output files are opened by the still-privileged parent in forkKestrova, so the child
    // needs no access to io.
    if (::chown(own.path().c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot give the instances folder to the user");
    const std::string out = io.file("out"), err = io.file("err");
    const pid_t pid = forkKestrova(args, own.path(), out, err, [&] {
        // The order matters: supplementary groups and the group are changed while still root,
        // because after setuid the process could no longer change them.
        return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
    });
    RunResult r;
    r.exitCode = waitKestrova(pid);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

int startKestrovaOnDisplay(const std::vector<std::string>& args, const std::string& instancesDir,
                           const std::string& display, const std::string& workDir,
                           const std::string& outFile, const std::string& errFile) {
    return spawn(args, instancesDir, "/dev/null", outFile, errFile, display, workDir);
}

int startKestrovaAtBarrier(const std::vector<std::string>& args, const std::string& instancesDir,
                           const int barrier[2], const std::string& outFile,
                           const std::string& errFile) {
    return forkKestrova(args, instancesDir, outFile, errFile, [&] {
        // The child closes its own copy of the write end first, otherwise end of file could never
        // come.
        close(barrier[1]);
        char c;
        // read returns 0 only once every write end, the caller's included, is closed; any bytes
        // written are consumed and ignored, and an error (-1) also ends the wait.
        while (read(barrier[0], &c, 1) > 0) {}
        close(barrier[0]);
        return true;
    });
}

// Polls every 10 ms with WNOHANG until pid ends or the deadline passes, mapping codes as
// waitKestrova does. On nullopt the child is left running and unreaped.
std::optional<int> waitKestrovaFor(int pid, int timeoutMs, struct rusage* usage) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = wait4(pid, &status, WNOHANG, usage);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        // 0 means still running; a failure, such as a pid that is not a child, returns -1 at once
        // instead of waiting out the deadline.
        if (r < 0) return -1;
        // The deadline is checked after each poll, so a timeout of 0 still makes one check.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Uses fork directly rather than forkKestrova because the child needs its own input choice, a
// cleared signal mask and resource limits before execve. On timeout the child is killed with
// SIGKILL, reaped and marked hung.
BoundedResult runKestrovaBounded(const std::vector<std::string>& args, const std::string& input,
                                 const RunBounds& bounds,
                                 const std::function<void(int pid)>& whileRunning) {
    TempDir io, instances;
    // A given inputFile replaces `input`, which is then not written anywhere.
    const std::string in = bounds.inputFile.empty() ? io.file("in") : bounds.inputFile;
    const std::string out = io.file("out"), err = io.file("err");
    if (bounds.inputFile.empty()) writeFile(in, input);
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> env =
        environmentFor(bounds.instancesDir.empty() ? instances.path() : bounds.instancesDir, "");
    std::vector<std::string> argv = commandFor(args);
    std::vector<char*> envp = pointersTo(env), argp = pointersTo(argv);

    int idle[2] = {-1, -1};
    // The pipe exists only for inputIdle; otherwise idle stays {-1, -1}, which the closes after
    // the run test for.
    if (bounds.inputIdle && pipe2(idle, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // The child opens the files itself, so an open failure ends it with 126, apart from 127
        // for a failed execve.
        const int fds[3] = {bounds.inputIdle ? idle[0] : open(in.c_str(), O_RDONLY),
                            open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int fd = 0; fd < 3; ++fd)
            if (fds[fd] < 0 || dup2(fds[fd], fd) < 0) _exit(126);
        // inputClosed still binds input first and then closes 0, so the program starts with
        // descriptor 0 not open at all.
        if (bounds.inputClosed) close(0);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);  // as in spawn()
        sigset_t none;
        sigemptyset(&none);
        // The blocked-signal mask survives fork and execve, so anything the runner blocks would
        // stay blocked in the program; the empty set unblocks everything.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (bounds.addressSpaceBytes > 0) {
            // Soft and hard limits are equal, so the program cannot raise them. For example,
            // 268435456 bytes caps its whole address space at 256 MiB, not only its heap.
            const rlimit limit{static_cast<rlim_t>(bounds.addressSpaceBytes),
                               static_cast<rlim_t>(bounds.addressSpaceBytes)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (bounds.fileSizeBytes > 0) {
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
            // program; with the default action, the run ends by that signal and reports 128 plus
            // its number.
            signal(SIGXFSZ, bounds.fileSizeSignal ? SIG_DFL : SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(bounds.fileSizeBytes),
                               static_cast<rlim_t>(bounds.fileSizeBytes)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // After this only the child holds a read end, while the parent's write end stays open, so the
    // child's reads block instead of reaching end of file.
    if (idle[0] >= 0) close(idle[0]);
    // whileRunning runs before waitKestrovaFor starts its clock, so its time is not counted
    // against bounds.seconds, and the program may already have ended when it is called.
    if (whileRunning) whileRunning(pid);
    BoundedResult r;
    struct rusage usage {};
    // For example, the default 20 seconds becomes a 20000 ms deadline.
    const std::optional<int> code = waitKestrovaFor(pid, bounds.seconds * 1000, &usage);
    // ru_maxrss is in kilobytes on Linux; the hung path reaps through waitKestrova, which does not
    // fill usage.
    r.maxResidentKb = usage.ru_maxrss;
    if (idle[1] >= 0) close(idle[1]);
    if (code) {
        r.exitCode = *code;
    } else {
        r.hung = true;
        // The child is killed and then reaped, so a hung run normally reports 128 + 9 = 137.
        kill(pid, SIGKILL);
        r.exitCode = waitKestrova(pid);
    }
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

bool waitForTrace(const std::string& file, const std::string& needle, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The whole file is re-read on each pass; a file not yet written reads as no lines, so the
        // loop keeps waiting.
        for (const std::string& line : readLines(file))
            if (line.find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// True once pid has its handler for signal in place (its SigCgt mask in /proc says so).
bool catches(int pid, int signal) {
    // SigCgt is a hexadecimal mask in which bit n-1 stands for signal n, so SIGTERM (15) shifts
    // right by 14. substr(7) skips the label, and stoull skips the whitespace after it. A missing
    // process or line gives false.
    for (const std::string& line : readLines("/proc/" + std::to_string(pid) + "/status"))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}
