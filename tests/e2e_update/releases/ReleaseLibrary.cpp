/*
 * Counts calls to its one exported function.
 */
#include "tests/e2e_update/releases/ReleaseLibrary.h"

namespace {
// Volatile, so the compiler keeps each read and write.
volatile int g_marks = 0;
}

void ReleaseLibraryMark() {
    g_marks = g_marks + 1;
}
