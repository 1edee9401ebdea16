/*
 * Takes the virtual console and undoes it on the way out. takeConsole finds a descriptor that
 * answers KDGETMODE, records its display and keyboard modes in file-scope globals, installs the
 * restore paths once, then switches to graphics with the keyboard off. keepFramebufferMode keeps
 * its own descriptor and the frame buffer's original mode, and restoreConsole puts back the frame
 * buffer first, then the console. The flags g_taken and g_modeKept let each restoration run at
 * most once, including from a signal handler, which is why they are sig_atomic_t.
 */
#include "fbdev/console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "signals.h"

namespace khost {

namespace {

// Set only after g_fd, g_mode and g_keyboard hold the taken console, so a restore never acts on a
// half-filled record.
volatile sig_atomic_t g_taken = 0;
int g_fd = -1;
int g_mode = KD_TEXT;
int g_keyboard = K_UNICODE;

volatile sig_atomic_t g_modeKept = 0;
int g_framebuffer = -1;
fb_var_screeninfo g_framebufferMode{};

// Puts everything back, then re-raises the signal with its default action, so the process still
// ends the way that signal ends it.
void onCrash(int signal) {
    restoreConsole();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void restoreAtExit() { restoreConsole(); }

// The way back, in place before anything changes: crash signals, exit, and the stop signals'
// last resort all put the console and the frame buffer back.
void installRestore() {
    // takeConsole and keepFramebufferMode both call this; the guard keeps the handlers and the
    // atexit entry from being registered twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onCrash;
    // A second fault of the same kind inside the handler takes the default action instead of
    // entering it again.
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
        sigaction(s, &action, nullptr);
    std::atexit(restoreAtExit);
    setEmergencyRestore(restoreConsole);
}

int openConsole() {
    // A descriptor counts only if KDGETMODE succeeds on it, which a virtual console answers;
    // standard input is tried last and duplicated to 3 or above, so restoring never depends on
    // stdin staying open.
    for (const char* path : {"/dev/tty0", "/dev/console"}) {
        const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        int mode = 0;
        if (ioctl(fd, KDGETMODE, &mode) == 0) return fd;
        close(fd);
    }
    int mode = 0;
    if (isatty(STDIN_FILENO) && ioctl(STDIN_FILENO, KDGETMODE, &mode) == 0)
        return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    return -1;
}

}  // namespace

bool takeConsole(std::string* note) {
    if (g_taken) return true;
    const int fd = openConsole();
    if (fd < 0) {
        *note = std::string("cannot switch the console to graphics mode (") +
                (errno == EACCES ? "no permission for /dev/tty0" : "no virtual console") +
                "): its text may show over the panel";
        return false;
    }
    // The defaults stand if either query fails.
    int mode = KD_TEXT, keyboard = K_UNICODE;
    ioctl(fd, KDGETMODE, &mode);
    ioctl(fd, KDGKBMODE, &keyboard);
    g_fd = fd;
    g_mode = mode;
    g_keyboard = keyboard;
    installRestore();
    // Marked taken before the switch, so a crash during it still restores; on failure
    // restoreConsole clears the mark again.
    g_taken = 1;
    if (ioctl(fd, KDSETMODE, KD_GRAPHICS) != 0) {
        *note = std::string("cannot switch the console to graphics mode: ") + std::strerror(errno) +
                ": its text may show over the panel";
        restoreConsole();
        return false;
    }
    ioctl(fd, KDSKBMODE, K_OFF);
    return true;
}

void keepFramebufferMode(int fd, const fb_var_screeninfo& original) {
    if (g_modeKept) return;
    // A duplicate, so the caller closing its own descriptor leaves this one usable for the
    // restore.
    g_framebuffer = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (g_framebuffer < 0) return;
    g_framebufferMode = original;
    installRestore();
    g_modeKept = 1;
}

void restoreFramebufferMode() {
    if (!g_modeKept) return;
    // Cleared before acting, so a signal arriving mid-restore does not repeat it.
    g_modeKept = 0;
    fb_var_screeninfo mode = g_framebufferMode;
    mode.activate = FB_ACTIVATE_NOW;
    ioctl(g_framebuffer, FBIOPUT_VSCREENINFO, &mode);
    close(g_framebuffer);
    g_framebuffer = -1;
}

void restoreConsole() {
    // The depth first, while the console still draws nothing: back in text mode it redraws
    // at the depth it had.
    restoreFramebufferMode();
    if (!g_taken) return;
    g_taken = 0;
    ioctl(g_fd, KDSETMODE, g_mode);
    ioctl(g_fd, KDSKBMODE, g_keyboard);
}

}  // namespace khost
