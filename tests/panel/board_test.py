#!/usr/bin/env python3
"""Kestrova on a 32-bit ARM board whose LCD controller scans out the program's memory: QEMU's
vexpress-a9 with Debian's own armhf kernel, its PL111 controller given a panel by a device tree
made here, an initramfs holding the armhf busybox, the ARM kestrova and the libraries it needs.
One boot per panel:

  panel-640x480   5-6-5 at 16 bits: every Tools command tapped through the virtual tablet,
                  QEMU's picture compared with the native headless program's; the panel's memory
                  is the screen itself (its bytes are the headless program's raw dump); About
                  closed from the keyboard, Tools > Exit gives 0 and the console is back; Escape
                  held past the console's repeat delay acts once; a touch panel whose axes are
                  swapped and inverted, calibrated by --touch-matrix
  rotated-320x240 the portrait device on a landscape panel (--layout rotated) whose console
                  runs at 32 bits: Kestrova draws at 16, the console's own depth is back after
                  Exit and after SIGTERM
  window          the board in a QEMU window on a virtual X display (tools/try-board.sh), when
                  QEMU's window support and Xvfb are installed

Usage:
  board_test.py [--native BUILD] [--arm BUILD] [--work DIR] [PANEL...]
      the checks; last line "board: N passed, N failed"
  board_test.py --prepare WxH [--depth 16|32] [-- KESTROVA OPTIONS]
      makes the kernel, device tree and an initramfs that starts kestrova on /dev/fb0 with the
      options, and prints the initramfs's path and the QEMU command line that boots them
  board_test.py --window WxH [--qmp PATH] [-- KESTROVA OPTIONS]
      the same, booted in a QEMU window (the mouse is the touch panel), until it is closed

The kernel and busybox packages are downloaded with apt-get download into the work folder
(default build/board) the first time and unpacked there; nothing is installed."""
import argparse, glob, hashlib, os, re, shlex, shutil, signal, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written beside the sources
import panel_test  # noqa: E402  (its checks, QMP guest, pictures and references)
from panel_test import check, TOOLS, ITEMS  # noqa: E402

TRIPLE = "arm-linux-gnueabihf"
LIBRARY_DIRS = [f"/usr/{TRIPLE}/lib", f"/usr/lib/{TRIPLE}"]  # the toolchain's C library first
MODULES = ["virtio_mmio", "virtio_input", "evdev"]  # virtio and virtio_ring are built in
BOOT_TIMEOUT = panel_test.BOOT_TIMEOUT
HOLD_SECONDS = (1.0, 0.7)  # keys held well past the console's repeat delay (250 ms)
WORK = os.path.join(ROOT, "build", "board")
ARM_KESTROVA = os.path.join(ROOT, "build", "arm", "app", "kestrova")


# ---- What the board boots ----------------------------------------------------------------

def unpacked(package):
    """The folder where Debian's armhf package (named as apt-get knows it) is unpacked."""
    root = os.path.join(WORK, "packages", package.split(":")[0])
    if not os.path.isdir(root):
        os.makedirs(os.path.dirname(root), exist_ok=True)
        before = set(glob.glob(os.path.join(WORK, "*.deb")))
        print(f"board: downloading {package} into {WORK} (once)", file=sys.stderr, flush=True)
        # apt warns that its own user cannot write here and downloads as root: said only when
        # the download fails.
        got = subprocess.run(["apt-get", "download", package], cwd=WORK, capture_output=True,
                             text=True)
        if got.returncode != 0:
            raise RuntimeError(f"apt-get download {package}: {got.stderr.strip()}")
        deb = (set(glob.glob(os.path.join(WORK, "*.deb"))) - before).pop()
        partial = root + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        subprocess.run(["dpkg", "-x", deb, partial], check=True)
        os.rename(partial, root)
        os.remove(deb)
    return root


def kernel():
    """zImage, the modules folder and vexpress-a9's device tree of Debian's armhf kernel."""
    kept = glob.glob(os.path.join(WORK, "packages", "linux-image-*-armmp"))
    if kept:
        root = kept[0]
    else:
        out = subprocess.run(["apt-cache", "depends", "linux-image-armmp:armhf"],
                             capture_output=True, text=True, check=True).stdout
        name = next(l.split()[-1] for l in out.splitlines()
                    if "Depends:" in l and "linux-image-6" in l)
        root = unpacked(name if ":" in name else name + ":armhf")
    vmlinuz = glob.glob(os.path.join(root, "boot", "vmlinuz-*"))[0]
    release = os.path.basename(vmlinuz)[len("vmlinuz-"):]
    dtb = glob.glob(os.path.join(root, "usr", "lib", "linux-image-" + release,
                                 "vexpress-v2p-ca9.dtb"))[0]
    return vmlinuz, os.path.join(root, "lib", "modules", release), dtb


# The panel the CoreTile's PL111 (clcd@10020000) drives. Debian's tree links the controller to
# a DVI transmitter, which the fbdev driver does not take for a panel: it is linked instead to
# a "panel-dpi" of fixed timing at a 25 MHz pixel clock. The driver picks its default depth
# from the memory bandwidth and the pixel clock: 60 MB/s gives 16 bits, 120 MB/s 32 bits (and
# memory sized for 32).
PANEL_FRAGMENT = """
/ {
	kestrova-panel {
		compatible = "panel-dpi";
		panel-timing {
			clock-frequency = <25000000>;
			hactive = <%(width)d>;
			vactive = <%(height)d>;
			hfront-porch = <16>;
			hback-porch = <48>;
			hsync-len = <96>;
			vfront-porch = <10>;
			vback-porch = <33>;
			vsync-len = <2>;
		};
		port {
			kestrova_panel_in: endpoint {
				remote-endpoint = <&{/clcd@10020000/port/endpoint}>;
			};
		};
	};
};

&{/clcd@10020000} {
	max-memory-bandwidth = <%(bandwidth)d>;
};

&{/clcd@10020000/port/endpoint} {
	remote-endpoint = <&kestrova_panel_in>;
};
"""


def device_tree(debian_dtb, width, height, depth):
    """vexpress-a9's tree with a width x height panel whose console starts at depth bits."""
    path = os.path.join(WORK, f"vexpress-a9-{width}x{height}-{depth}.dtb")
    if os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(debian_dtb):
        return path
    source = subprocess.run(["dtc", "-q", "-I", "dtb", "-O", "dts", debian_dtb],
                            capture_output=True, text=True, check=True).stdout
    source += PANEL_FRAGMENT % {"width": width, "height": height,
                                "bandwidth": 60000000 if depth == 16 else 120000000}
    subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb", "-o", path + ".tmp", "-"],
                   input=source, text=True, check=True)
    os.rename(path + ".tmp", path)
    return path


def needed_libraries(binary):
    """The armhf shared libraries a binary needs, recursively, and its dynamic loader: pairs of
    (path on this machine, path in the guest)."""
    def readelf(*args):
        return subprocess.run([f"{TRIPLE}-readelf", *args], capture_output=True, text=True,
                              check=True).stdout

    found = {}
    interpreter = re.search(r"program interpreter: (\S+)\]", readelf("-l", binary))
    if interpreter:
        guest = interpreter.group(1)
        found[os.path.basename(guest)] = (
            next(p for p in (os.path.join(d, os.path.basename(guest)) for d in LIBRARY_DIRS)
                 if os.path.exists(p)), guest)
    todo = [binary]
    while todo:
        for name in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", readelf("-d", todo.pop())):
            if name in found:
                continue
            path = next((p for p in (os.path.join(d, name) for d in LIBRARY_DIRS)
                         if os.path.exists(p)), None)
            if path is None:
                raise RuntimeError(f"{binary} needs {name}, found in none of {LIBRARY_DIRS}")
            found[name] = (path, "/lib/" + name)
            todo.append(path)
    return list(found.values())


# The guest's shell on the serial port: panel_test's commands, on the board's UART, and a few
# of the board's own. "run" reads kestrova's options in the shell's quoting ('0 1 0 -1 0 1' is
# one); the job execs it, so that $pid is kestrova's own and "term" signals the program.
BOARD_COMMANDS = r"""    run) eval "exec /kestrova $args" 2>/tmp/err & pid=$!; echo "@started";;
    devices) echo "@devices $(tr '\n' '|' </proc/bus/input/devices)";;
    md5) echo "@md5 $(dd if=/dev/fb0 bs=$args count=1 2>/dev/null | md5sum)";;
    bpp) echo "@bpp $(cat /sys/class/graphics/fb0/bits_per_pixel)";;
    err) echo "@err $(tr '\n' '|' </tmp/err)";;
"""


def board_init():
    init = panel_test.INIT.replace("/dev/ttyS0", "/dev/ttyAMA0")
    assert "ttyAMA0" in init and "    off)" in init, "panel_test's guest shell has changed"
    return init.replace("    off)", BOARD_COMMANDS + "    off)")


# For a person at the window: kestrova starts on the panel with the given options; when it
# ends, its exit code is shown and a shell waits on the serial port (QEMU's terminal).
WINDOW_INIT = r"""#!/bin/sh
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in $(cat /modules); do insmod /lib/$m.ko; done
exec </dev/ttyAMA0 >/dev/ttyAMA0 2>&1
echo "kestrova $(cat /options)"
eval "/kestrova --fbdev /dev/fb0 $(cat /options)"
echo "kestrova ended with exit code $?; 'poweroff -f' ends the board"
exec sh
"""

APPLETS = ["sh", "mount", "insmod", "cat", "ls", "stty", "kill", "tr", "printf", "echo",
           "poweroff", "sleep", "dd", "md5sum", "head"]


def initramfs(modules_dir, init, options=""):
    tree = tempfile.mkdtemp(prefix="initramfs", dir=WORK)
    for d in ["bin", "lib", "proc", "sys", "dev", "tmp"]:
        os.makedirs(os.path.join(tree, d), exist_ok=True)
    shutil.copy(os.path.join(unpacked("busybox-static:armhf"), "bin", "busybox"),
                os.path.join(tree, "bin", "busybox"))
    for applet in APPLETS:
        os.symlink("busybox", os.path.join(tree, "bin", applet))
    # Without its debugging information: a smaller image unpacks sooner on the emulated CPU.
    subprocess.run([f"{TRIPLE}-strip", "--strip-debug", "-o", os.path.join(tree, "kestrova"),
                    ARM_KESTROVA], check=True)
    for path, guest in needed_libraries(ARM_KESTROVA):
        dest = os.path.join(tree, guest.lstrip("/"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy(path, dest)
    for m in MODULES:
        found = glob.glob(os.path.join(modules_dir, "kernel", "**", m + ".ko"), recursive=True)
        shutil.copy(found[0], os.path.join(tree, "lib", m + ".ko"))
    for name, text in [("modules", " ".join(MODULES)), ("options", options), ("init", init)]:
        with open(os.path.join(tree, name), "w") as f:
            f.write(text)
    os.chmod(os.path.join(tree, "init"), 0o755)
    return panel_test.pack_initramfs(tree)


def qemu_command(vmlinuz, dtb, image, display="none"):
    """The board: vexpress-a9 with its first UART the guest's console and the virtio tablet
    and keyboard on its virtio-mmio slots (modern virtio: the kernel's virtio_mmio driver binds
    no legacy device here)."""
    return ["qemu-system-arm", "-M", "vexpress-a9", "-m", "256", "-display", display,
            "-kernel", vmlinuz, "-dtb", dtb, "-initrd", image, "-no-reboot",
            "-append", "console=ttyAMA0 panic=-1 quiet",
            "-audiodev", "none,id=a", "-global", "pl041.audiodev=a",
            "-global", "virtio-mmio.force-legacy=false",
            "-device", "virtio-tablet-device", "-device", "virtio-keyboard-device"]


class Board(panel_test.Guest):
    """panel_test's guest (serial shell, QMP, taps, keys, screendumps) on the ARM board."""

    def __init__(self, vmlinuz, dtb, image, log):
        self.dir = tempfile.mkdtemp(prefix="qemu", dir=WORK)
        self.qmp_path = os.path.join(self.dir, "qmp")
        self.serial_path = os.path.join(self.dir, "serial")
        self.log = open(log, "w")
        self.proc = subprocess.Popen(
            qemu_command(vmlinuz, dtb, image) +
            ["-chardev", f"socket,id=s0,path={self.serial_path},server=on,wait=on",
             "-serial", "chardev:s0", "-qmp", f"unix:{self.qmp_path},server=on,wait=off"],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.serial = self._connect(self.serial_path)
        self.buffer = b""
        self.qmp = self._connect(self.qmp_path)
        self.qmp_file = self.qmp.makefile("rw")
        self.qmp_file.readline()
        self.command("qmp_capabilities")

    def touch(self, ax, ay):
        """A tap at raw tablet axis values (0..32767)."""
        self.command("input-send-event", events=[
            {"type": "abs", "data": {"axis": "x", "value": ax}},
            {"type": "abs", "data": {"axis": "y", "value": ay}}])
        for down in (True, False):
            self.command("input-send-event",
                         events=[{"type": "btn", "data": {"down": down, "button": "left"}}])

    def hold_key(self, name, seconds):
        """A key held down for a while: the kernel repeats it meanwhile."""
        for down in (True, False):
            self.command("input-send-event", events=[
                {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": name}}}])
            if down:
                time.sleep(seconds)

    def ask(self, command, marker):
        self.send(command)
        return self.expect(marker)


# ---- Pictures ----------------------------------------------------------------------------

def headless(width, height, lines, folder, extra=()):
    """Runs the native program headless on a script of lines (taps, keys, screenshot, dump)."""
    script = os.path.join(folder, "script.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines + ["close"]) + "\n")
    subprocess.run([panel_test.KESTROVA, "--headless", "--display", f"{width}x{height}",
                    *extra, "--script", script], check=True, timeout=panel_test.STEP_TIMEOUT)


def taps(*points):
    return [f"tap {x} {y}" for x, y in points]


def rotate_to_panel(picture):
    """A portrait screenshot as a rotated panel shows it: logical (x, y) at panel pixel
    (W-1-y, x), W being the panel's width (the logical height)."""
    lw, lh, rgb = picture
    out = bytearray(len(rgb))
    pw = lh
    for y in range(lh):
        for x in range(lw):
            s, d = 3 * (y * lw + x), 3 * (x * pw + pw - 1 - y)
            out[d:d + 3] = rgb[s:s + 3]
    return pw, lw, bytes(out)


def shows(guest, label, expected, what):
    why = panel_test.wait_for_picture(guest, expected, 6)
    return check(f"{label}: {what}", why is None, why)


def start(guest, options):
    guest.send(f"run --fbdev /dev/fb0 {options}".rstrip())  # options in the shell's quoting
    return guest.expect("@started")


def stop(guest, label, how, expected_code):
    ended = guest.ask("wait", "@exited")
    check(f"{label}: {how} ends with {expected_code}", ended == str(expected_code),
          f"exit code {ended}")


def booted(guest, label, started):
    ready = guest.expect("@ready", BOOT_TIMEOUT)
    if check(f"{label}: the board booted with a frame buffer", bool(ready),
             f"@ready {ready!r} (no bits per pixel: no /dev/fb0)" if ready is not None
             else "no @ready on the serial port"):
        print(f"{label}: booted in {time.time() - started:.1f} s ({ready} bits per pixel)",
              flush=True)
        return True
    return False


# ---- The boots ---------------------------------------------------------------------------

STEPS = [("Tools > Lines", [TOOLS, ITEMS["Lines"]]),
         ("Tools > Circles", [TOOLS, ITEMS["Circles"]]),
         ("Tools > BitBlt", [TOOLS, ITEMS["BitBlt"]]),
         ("Tools > Clear Screen", [TOOLS, ITEMS["Clear"]]),
         ("Tools > About", [TOOLS, ITEMS["About"]])]


# libinput's calibration matrix, applied to each axis's value normalised to 0..1:
#   x' = a x + b y + c, y' = d x + e y + f. This one swaps the axes and inverts the panel's x:
# a touch at normalised (x, y) is the point (y, 1 - x).
TOUCH_MATRIX = "0 1 0 -1 0 1"


def through_matrix(x, y, width, height):
    """The tablet's axis values that the matrix maps to device pixel (x, y)."""
    nx, ny = x / (width - 1), y / (height - 1)
    return round((1 - ny) * 32767), round(nx * 32767)


def keyboard_repeats(guest):
    """Whether the kernel repeats the virtio keyboard's held keys (EV_REP in its event bits):
    without it a held key could not show a fault."""
    devices = guest.ask("devices", "@devices") or ""
    for block in devices.split("||"):
        bits = re.search(r"B: EV=([0-9a-f]+)", block)
        if "KEY=" in block and "ABS=" not in block and bits:
            return bool(int(bits.group(1), 16) & (1 << 0x14))
    return False


def panel_640x480(boot, label, folder):
    """A 5-6-5 panel at 16 bits: every command, the memory, Exit, a held key, a calibrated
    touch panel."""
    width, height = 640, 480
    expected = panel_test.references(width, height, "565", STEPS, folder)
    start_picture = panel_test.expected_start(width, height, "565", folder)
    headless(width, height, taps(TOOLS, ITEMS["Lines"]) + [f"dump {folder}/lines.raw"], folder)
    with open(f"{folder}/lines.raw", "rb") as f:
        lines_md5 = hashlib.md5(f.read()).hexdigest()

    with boot(width, height, 16, label) as guest:
        start(guest, "")
        shows(guest, label, start_picture, "the start-up screen")
        for (name, points), picture in zip(STEPS, expected):
            for x, y in points:
                guest.tap(x, y, width, height)
            shows(guest, label, picture, name)
            if name == "Tools > Lines":
                # The panel's memory is the screen itself: its first rows are, byte for byte,
                # the headless program's screen memory.
                shown = (guest.ask(f"md5 {width * height * 2}", "@md5") or "-").split()[0]
                check(f"{label}: the panel's memory is the screen's", shown == lines_md5,
                      f"md5 of /dev/fb0 {shown}, of the headless dump {lines_md5}")
        # The About box closed from the keyboard, what it covered back; only then the taps, as
        # keys and taps come from two devices and need not be read in the order they were sent.
        guest.key("ret")
        shows(guest, label, expected[3], "Return closes the About box")
        guest.tap(*TOOLS, width, height)
        guest.tap(*ITEMS["Exit"], width, height)
        stop(guest, label, "Tools > Exit", 0)
        err = guest.ask("err", "@err") or ""
        check(f"{label}: drawn straight into the panel's memory",
              "memory of its own" not in err, f"stderr: {err}")
        panel_test.console_is_text(guest, f"{label} after Exit")

        # Escape held past the console's repeat delay acts once, as in the window and on the
        # page: it closes the menu F10 opened, and its repeats go no further (the device's one
        # rule for held keys, tested through this panel's own translation in
        # tests/host/input_rules_test.cpp). Then Tools and Lines through a touch panel whose
        # axes are swapped and inverted, calibrated by --touch-matrix.
        check(f"{label}: the kernel repeats a held key", keyboard_repeats(guest),
              "no EV_REP on the virtio keyboard")
        start(guest, f"--touch-matrix '{TOUCH_MATRIX}'")
        shows(guest, label, start_picture, "started with --touch-matrix")
        guest.key("f10")
        guest.hold_key("esc", HOLD_SECONDS[0])
        shows(guest, label, start_picture, f"Escape held {HOLD_SECONDS[0]} s closes the menu")
        for point in (TOOLS, ITEMS["Lines"]):
            guest.touch(*through_matrix(*point, width, height))
        shows(guest, label, expected[0], "--touch-matrix: Tools > Lines")
        guest.send("term")
        stop(guest, label, "SIGTERM", 128 + signal.SIGTERM)


def rotated_320x240(boot, label, folder):
    """The portrait device on a landscape panel whose console runs at 32 bits: Kestrova draws
    at 16 and puts the console's depth back."""
    width, height = 320, 240  # the panel; the device is 240x320
    names = ["start", "tools", "lines", "circles"]
    script = [f"screenshot {folder}/start.png",
              *taps(TOOLS), f"screenshot {folder}/tools.png",
              *taps(ITEMS["Lines"]), f"screenshot {folder}/lines.png",
              *taps(TOOLS, ITEMS["Circles"]), f"screenshot {folder}/circles.png"]
    headless(height, width, script, folder, ["--layout", "rotated"])
    expected = {n: rotate_to_panel(panel_test.read_png(f"{folder}/{n}.png")) for n in names}

    def tap(x, y):  # logical (x, y) shows at panel pixel (W-1-y, x)
        guest.tap(width - 1 - y, x, width, height)

    def depth_is(depth, when):
        shown = guest.ask("bpp", "@bpp")
        check(f"{label}: {when}", shown == str(depth), f"{shown} bits per pixel")

    with boot(width, height, 32, label) as guest:
        start(guest, "--layout rotated")
        shows(guest, label, expected["start"], "the portrait device on its side")
        depth_is(16, "Kestrova draws at 16 bits")
        tap(*TOOLS)
        shows(guest, label, expected["tools"], "a tap on the turned Tools button opens its menu")
        tap(*ITEMS["Lines"])
        shows(guest, label, expected["lines"], "Tools > Lines")
        tap(*TOOLS)
        tap(*ITEMS["Circles"])
        shows(guest, label, expected["circles"], "Tools > Circles")
        tap(*TOOLS)
        tap(*ITEMS["Exit"])
        stop(guest, label, "Tools > Exit", 0)
        depth_is(32, "the console is back at 32 bits after Exit")
        panel_test.console_is_text(guest, f"{label} after Exit")

        start(guest, "--layout rotated")
        shows(guest, label, expected["start"], "started again")
        guest.key("f10")  # a menu open: the signal ends its tracking too
        guest.send("term")
        stop(guest, label, "SIGTERM with a menu open", 128 + signal.SIGTERM)
        depth_is(32, "the console is back at 32 bits after SIGTERM")
        panel_test.console_is_text(guest, f"{label} after SIGTERM")


class Booter:
    """Boots a board with a width x height panel, one at a time, and powers it off after."""

    def __init__(self, vmlinuz, modules, debian_dtb):
        self.vmlinuz, self.modules, self.debian_dtb = vmlinuz, modules, debian_dtb
        self.image = None

    def __call__(self, width, height, depth, label):
        self.args = (width, height, depth, label)
        return self

    def __enter__(self):
        width, height, depth, label = self.args
        if self.image is None:
            self.image = initramfs(self.modules, board_init())
        dtb = device_tree(self.debian_dtb, width, height, depth)
        self.started = time.time()
        self.guest = Board(self.vmlinuz, dtb, self.image, os.path.join(WORK, f"{label}.log"))
        if not booted(self.guest, label, self.started):
            self.guest.close()
            raise RuntimeError("the board did not boot: see " + self.guest.log.name)
        return self.guest

    def __exit__(self, *exc):
        self.guest.close()
        print(f"{self.args[3]}: {time.time() - self.started:.0f} s from boot to power-off",
              flush=True)
        return False

    def done(self):
        if self.image:
            os.remove(self.image)


class Watcher(panel_test.Guest):
    """The QMP side of a board that something else started (its window, its serial port)."""

    def __init__(self, proc, qmp_path, folder, log):
        self.proc, self.dir, self.log = proc, folder, log
        self.qmp = self._connect(qmp_path)
        self.qmp_file = self.qmp.makefile("rw")
        self.qmp_file.readline()
        self.command("qmp_capabilities")


# ---- The window ----------------------------------------------------------------------------

def window_display():
    """QEMU's window backend, gtk or sdl, whichever Debian's qemu-system-gui provides."""
    out = subprocess.run(["qemu-system-arm", "-display", "help"], capture_output=True,
                         text=True).stdout
    for name in ("gtk", "sdl"):
        if re.search(rf"^{name}$", out, re.M):
            return name
    return None


def prepare(geometry, depth, options, display="none"):
    width, height = (int(v) for v in geometry.split("x"))
    vmlinuz, modules, debian_dtb = kernel()
    dtb = device_tree(debian_dtb, width, height, depth)
    image = initramfs(modules, WINDOW_INIT, " ".join(shlex.quote(o) for o in options))
    return qemu_command(vmlinuz, dtb, image, display), image


def window_check(folder):
    """tools/try-board.sh's board in a QEMU window on a virtual X display: the window appears,
    shows Kestrova, takes the keys, and closing it ends QEMU."""
    label = "window"
    display = window_display()
    if not display or not all(shutil.which(p) for p in ("Xvfb", "xdotool", "openbox")):
        print(f"{label}: skipped (needs qemu-system-gui, xvfb, xdotool and openbox)", flush=True)
        return
    width, height = 320, 240
    start_picture = panel_test.expected_start(width, height, "565", folder)
    headless(width, height, ["key F10", f"screenshot {folder}/menu.png"], folder)
    menu_picture = panel_test.read_png(f"{folder}/menu.png")
    qmp = os.path.join(folder, "qmp")
    # A free display number, told by the server once it takes connections.
    reader, writer = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(writer,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    with os.fdopen(reader) as f:
        number = f.readline().strip()
    env = dict(os.environ, DISPLAY=":" + number, XDG_RUNTIME_DIR=folder, HOME=folder)
    openbox = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    log = open(os.path.join(WORK, f"{label}.log"), "w")
    board = None
    started = time.time()
    try:
        board = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--work", WORK, "--arm",
             os.path.dirname(os.path.dirname(ARM_KESTROVA)), "--window", f"{width}x{height}",
             "--qmp", qmp], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)  # QEMU runs in the script's group: both ended together
        window = None
        deadline = time.time() + BOOT_TIMEOUT
        while not window and time.time() < deadline and board.poll() is None:
            time.sleep(0.5)
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "QEMU"],
                                 env=env, capture_output=True, text=True).stdout.split()
            window = out[0] if out else None
        if not check(f"{label}: QEMU's window appears", window is not None,
                     f"no window; see {log.name}"):
            return
        guest = Watcher(board, qmp, folder, log)
        shows(guest, label, start_picture, "the window shows Kestrova")
        # A key typed into the window is the board's: F10 opens the Tools menu (not the
        # window's own menu bar).
        subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "F10"], env=env,
                       capture_output=True, timeout=30)
        shows(guest, label, menu_picture, "F10 typed into the window opens the Tools menu")
        # Closed as a person closes it: the window manager asks the window to close.
        subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers",
                        "alt+F4"], env=env, capture_output=True, timeout=30)
        try:
            board.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        check(f"{label}: closing the window ends QEMU", board.poll() is not None,
              "QEMU still runs")
    finally:
        if board and board.poll() is None:
            os.killpg(board.pid, signal.SIGTERM)
            try:
                board.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(board.pid, signal.SIGKILL)
                board.wait()
        for helper in (openbox, xvfb):
            helper.terminate()
            helper.wait()
        log.close()
        print(f"{label}: {time.time() - started:.0f} s", flush=True)


# ---- Main ----------------------------------------------------------------------------------

def has_panel(binary):
    needed = subprocess.run([f"{TRIPLE}-readelf", "-d", binary], capture_output=True,
                            text=True).stdout
    return "libevdev" in needed


def main():
    global WORK, ARM_KESTROVA
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--native", default=os.path.join(ROOT, "build", "default"),
                        help="the native build, whose headless program draws the references")
    parser.add_argument("--arm", default=os.path.join(ROOT, "build", "arm"),
                        help="the arm preset's build, with app/kestrova")
    parser.add_argument("--work", default=WORK, help="where the kernel and images are kept")
    parser.add_argument("--prepare", metavar="WxH", help="make a board and print its command")
    parser.add_argument("--window", metavar="WxH", help="boot a board in a QEMU window")
    parser.add_argument("--depth", type=int, choices=[16, 32], default=16,
                        help="the console's depth on the panel (--prepare, --window)")
    parser.add_argument("--qmp", help="--window: a QMP socket at this path")
    parser.add_argument("rest", nargs="*",
                        help="panels to test, or after -- kestrova's options for the board")
    args = parser.parse_args()
    WORK = os.path.abspath(args.work)
    ARM_KESTROVA = os.path.join(os.path.abspath(args.arm), "app", "kestrova")
    panel_test.BUILD = os.path.abspath(args.native)
    panel_test.KESTROVA = os.path.join(panel_test.BUILD, "app", "kestrova")
    panel_test.WORK = WORK
    os.makedirs(WORK, exist_ok=True)

    if not os.access(ARM_KESTROVA, os.X_OK) or not has_panel(ARM_KESTROVA):
        print(f"no {ARM_KESTROVA} with the frame-buffer front end: build the arm preset "
              "with libdrm-dev:armhf and libevdev-dev:armhf installed")
        print("board: 0 passed, 1 failed")
        return 1

    for geometry in (args.prepare, args.window):
        if geometry and not re.fullmatch(r"[1-9][0-9]{1,3}x[1-9][0-9]{1,3}", geometry):
            parser.error(f"expected WIDTH x HEIGHT such as 640x480, not {geometry!r}")
    if args.prepare:
        command, image = prepare(args.prepare, args.depth, args.rest, window_display() or "none")
        command += ["-serial", "stdio"]
        print(f"initramfs: {image} (yours to remove)")
        print("qemu: " + " ".join(shlex.quote(c) for c in command))
        return 0
    if args.window:
        display = window_display()
        if not display:
            print("board_test.py: QEMU has no window here: install qemu-system-gui",
                  file=sys.stderr)
            return 2
        command, image = prepare(args.window, args.depth, args.rest, display)
        if args.qmp:
            command += ["-qmp", f"unix:{args.qmp},server=on,wait=off"]
        print("Kestrova on the board: the mouse is the touch panel (click into the window), the "
              "keyboard its keys; close the window to end it.", flush=True)
        for stop_signal in (signal.SIGTERM, signal.SIGHUP):  # the image removed all the same
            signal.signal(stop_signal, lambda number, frame: sys.exit(128 + number))
        try:
            return subprocess.run(command + ["-serial", "stdio"]).returncode
        finally:
            os.remove(image)

    if not os.access(panel_test.KESTROVA, os.X_OK):
        print(f"no {panel_test.KESTROVA}: build the default preset first")
        print("board: 0 passed, 1 failed")
        return 1
    started = time.time()
    vmlinuz, modules, debian_dtb = kernel()
    boot = Booter(vmlinuz, modules, debian_dtb)
    panels = {"panel-640x480": panel_640x480, "rotated-320x240": rotated_320x240}
    try:
        for label in args.rest or [*panels, "window"]:
            folder = tempfile.mkdtemp(prefix="refs", dir=WORK)  # the references, its QMP
            try:
                if label != "window" and label not in panels:
                    raise ValueError(f"no panel named {label!r}: {', '.join(panels)} or window")
                if label == "window":
                    window_check(folder)
                else:
                    panels[label](boot, label, folder)
            except Exception as e:  # a broken step fails its panel, the others still run
                check(f"{label}: ran to the end", False, repr(e))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    finally:
        boot.done()
    print(f"board: {time.time() - started:.0f} s in all", flush=True)
    print(f"board: {panel_test.passed} passed, {panel_test.failed} failed", flush=True)
    return 1 if panel_test.failed else 0


if __name__ == "__main__":
    sys.exit(main())
