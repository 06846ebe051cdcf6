# Cross-compiles Quillomby for 64-bit Windows with Debian's mingw-w64 (scripts/deps-windows
# installs it). The -posix compilers: GCC 12's win32 thread model has no std::mutex or std::thread.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# scripts/windows/build does this, after cross-building pixman and googletest (scripts/windows/cross-deps).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QB_MINGW_TRIPLET}-windres)

# The libraries cross-built for Windows (pixman, googletest), installed under this prefix by
# scripts/windows/cross-deps: build/windows-deps unless told otherwise. Passed on to the compiler
# checks, which read this file again in build folders of their own.
get_filename_component(QB_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
if(NOT QB_WINDOWS_DEPS)
  set(QB_WINDOWS_DEPS ${QB_SOURCE_ROOT}/build/windows-deps)
endif()
set(QB_WINDOWS_DEPS ${QB_WINDOWS_DEPS} CACHE PATH "Prefix of the libraries cross-built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QB_WINDOWS_DEPS)

# Headers, libraries and packages only from the cross environment and the cross-built libraries;
# programs (pkg-config, the resource compiler) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QB_MINGW_TRIPLET} ${QB_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${QB_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Self-contained executables: the C++, GCC and pthread run times are linked in, so that an .exe
# needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (ctest, gtest's test discovery at build time) run under Wine, in the build
# tree's own Wine prefix, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QB_SOURCE_ROOT}/scripts/windows/wine-run;${CMAKE_BINARY_DIR}/wineprefix)
