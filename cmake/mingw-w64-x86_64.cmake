# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (g++-mingw-w64-x86-64):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows -j 4
#   ctest --test-dir build-windows      # the test programs run under wine64 (cmake/wine-run)
#
# The posix thread variant of the compiler: its libstdc++ has std::thread, std::mutex and
# the rest of <thread> (the win32 variant of this GCC lacks them), and winpthread is linked
# statically with the rest, so the programs need no runtime DLL either way.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Headers and libraries from the target's tree only; programs (cmake, python) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables: libgcc, libstdc++ and winpthread inside every .exe, so only system DLLs
# (KERNEL32, msvcrt, SHELL32) are needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (CTest, gtest discovery) run under wine64; cmake/wine-run keeps its wine prefix
# in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
