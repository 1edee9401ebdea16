# Cross build for 32-bit ARM (the handheld's word size) with Debian's arm-linux-gnueabihf
# toolchain and the armhf -dev packages (dpkg --add-architecture armhf). Programs run under
# qemu-user: CTest and test discovery go through CMAKE_CROSSCOMPILING_EMULATOR.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KESTROVA_ARM_TRIPLE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${KESTROVA_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KESTROVA_ARM_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${KESTROVA_ARM_TRIPLE}-gcc)

# Libraries and headers of the armhf packages; tools (llvm-rc, pkg-config) from the build host.
set(CMAKE_LIBRARY_ARCHITECTURE ${KESTROVA_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${KESTROVA_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads only the armhf packages' .pc files (libfreetype-dev:armhf, libdrm-dev:armhf
# and the others install theirs under /usr/lib/arm-linux-gnueabihf/pkgconfig); their headers and
# libraries are multiarch paths, so no sysroot is put in front of them.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KESTROVA_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# This build is the one for a board with a screen of its own: the real frame-buffer front end
# (libdrm-dev:armhf, libevdev-dev:armhf) is required, never left out quietly.
set(KESTROVA_REQUIRE_PANEL ON)
# Its Debian package is for armhf (packaging/CMakeLists.txt), not the build machine's
# architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)

# The C library comes from the toolchain's own folder, matching the dynamic loader there: the
# armhf libc6 that the -dev packages bring along is a different build, and mixing the two
# crashes a forked child.
find_program(KESTROVA_QEMU_ARM qemu-arm)
if(KESTROVA_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTROVA_QEMU_ARM} -L /usr/${KESTROVA_ARM_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${KESTROVA_ARM_TRIPLE}/lib)
endif()
