// The platform this program was built for, as the signed update statement names it: a launcher
// takes only an update built for its own platform.
#pragma once

#if defined(_WIN64)
inline constexpr char kBuildPlatform[] = "windows-x64";
#elif defined(_WIN32)
inline constexpr char kBuildPlatform[] = "windows-x86";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr char kBuildPlatform[] = "linux-x64";
#else
#error "no platform name for this build"
#endif
