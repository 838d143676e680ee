# Cross-compiling for 32-bit Windows (x86) with MinGW-w64 (cmake/mingw-w64.cmake). No emulator
# of its own: scripts/build-windows32 compiles what ships, and with --test builds the tests too
# and gives them the 32-bit Wine's loader (/usr/lib/wine/wine, from wine32 beside wine64).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QM_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
