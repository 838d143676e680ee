# Cross-compiling for 32-bit Windows (x86) with MinGW-w64 (cmake/mingw-w64.cmake). Compiled only
# (scripts/build-windows32): nothing here runs a 32-bit program, since the 32-bit Wine it would
# need breaks the 64-bit one the tests use. So there is no emulator, and no test is built.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QM_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
