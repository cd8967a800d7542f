# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix:
# the posix thread model, which GoogleTest needs). Everything is linked
# statically, so each .exe needs only the DLLs that come with Windows.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives: zlib's import library would make the programs need zlib1.dll.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a)
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# stb (libstb-dev) is header only and the same for every target; it is found
# where Debian puts it, outside the target's root.
if(EXISTS /usr/include/stb/stb_image_write.h)
  set(STB_INCLUDE_DIR /usr/include/stb CACHE PATH "stb headers")
endif()

# The test suite runs under Wine when it is there, in a prefix of its own under
# the build tree (quiet, made once by `wineboot -i`: see tools/windows-test.sh),
# where the build tree is seen through drive Z:.
find_program(WINE_PROGRAM NAMES wine64 wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${WINE_PROGRAM})
  set(TEST_PATH_PREFIX "Z:" CACHE STRING "Put before the paths of programs handed to the tests")
endif()
