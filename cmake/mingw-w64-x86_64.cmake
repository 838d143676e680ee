# Cross-compiling for Windows x64 with MinGW-w64 (cmake/mingw-w64.cmake). Tests run under 64-bit
# Wine; scripts/test --windows sets the prefix and keeps one wineserver up.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QM_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# `wine` from the wine package nags about a missing 32-bit Wine; the 64-bit loader is enough.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
