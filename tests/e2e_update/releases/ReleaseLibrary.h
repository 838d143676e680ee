// A shared library that one broken release needs and its install folder lacks.
#pragma once

#ifdef _WIN32
#ifdef QM_RELEASE_LIBRARY_BUILD
#define QM_RELEASE_LIBRARY_API __declspec(dllexport)
#else
#define QM_RELEASE_LIBRARY_API __declspec(dllimport)
#endif
#else
#define QM_RELEASE_LIBRARY_API __attribute__((visibility("default")))
#endif

QM_RELEASE_LIBRARY_API void ReleaseLibraryMark();
