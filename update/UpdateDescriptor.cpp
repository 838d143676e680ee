/*
 * Reads the descriptor's two lines and turns the second into a byte total, so text that is no
 * number still yields a usable count.
 */
#include "update/UpdateDescriptor.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include "platform/file/File.h"
#include "update/LauncherSignature.h"

bool ReadUpdateDescriptor(LPCWSTR path, CString* line1, CString* line2) {
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeText)) return false;
    auto failure = CatchFileException([&] {
        if (!file.ReadString(*line1)) line1->Empty();
        if (!file.ReadString(*line2)) line2->Empty();
    });
    file.Abort();
    return failure == nullptr;
}

int UpdateTotalBytes(const CString& sizeLine) {
    long long size = std::wcstoll(sizeLine.c_str(), nullptr, 10);
    // wcstoll can return LLONG_MAX; clamping first keeps the addition from overflowing.
    size = std::clamp<long long>(size, INT_MIN, INT_MAX) + UpdateDescriptorBytes();
    return static_cast<int>(std::clamp<long long>(size, INT_MIN, INT_MAX));
}
