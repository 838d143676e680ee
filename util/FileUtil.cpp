#include "util/FileUtil.h"

#include <cwchar>
#include <vector>

#include "platform/env/Env.h"
#include "util/Log.h"

namespace {

constexpr DWORD kDeleteRetryMs = 5000;
// Between attempts the thread yields briefly instead of spinning a processor for five seconds.
constexpr DWORD kDeleteRetryPauseMs = 10;

const ProcessEntry* FindPid(const std::vector<ProcessEntry>& entries, DWORD pid) {
    for (const auto& e : entries)
        if (e.pid == pid) return &e;
    return nullptr;
}

}  // namespace

void GetModulePath(CString& path) {
    path.Empty();
    // The whole path: a cut one names another file, or the folder two levels up, and with it
    // the launcher's own version and the game's start go wrong.
    path = Env::Current()->GetModuleFileName(0);
}

// Where the root of `path` ends: "/" on either system, and on Windows also a drive's "X:\".
static size_t RootLength(const CString& path) {
    auto separator = [](wchar_t c) {
        return c != L'\0' && std::wcschr(kPathSeparators, c) != nullptr;
    };
    if (!path.empty() && separator(path[0])) return 1;
    bool drive = kPathsHaveDrives && path.size() >= 3 && path[1] == L':' && separator(path[2]);
    return drive ? 3 : 0;
}

bool PathRemoveFileSpec(CString& path) {
    size_t slash = path.find_last_of(kPathSeparators);
    if (slash == CString::npos) {
        if (path.empty()) return false;
        path.Empty();
        return true;
    }
    // The root keeps its separator, as a drive root keeps its backslash.
    size_t root = RootLength(path);
    size_t keep = slash < root ? root : slash;
    if (keep == path.size()) return false;
    path.resize(keep);
    return true;
}

void GetModuleFolder(CString& path) {
    if (path.IsEmpty()) GetModulePath(path);
    CString buffer = path;
    if (PathRemoveFileSpec(buffer)) {
        path = buffer;
        return;
    }
    // Nothing to remove (the root itself): cut before the last separator.
    size_t slash = path.find_last_of(kPathSeparators);
    if (slash == CString::npos)
        path.Empty();
    else
        path.resize(slash);
}

CString GetInstallFolder() {
    CString folder = Env::Current()->GetModuleFileName(0);
    PathRemoveFileSpec(folder);
    return folder;
}

CString JoinPath(const CString& folder, LPCWSTR name) {
    CString path = folder;
    if (!path.empty() && !std::wcschr(kPathSeparators, path.back())) path += kPathSeparators[0];
    return path + name;
}

CString PathInInstallFolder(LPCWSTR name) {
    return JoinPath(GetInstallFolder(), name);
}

bool IsParentProcess(const CString& name) {
    Env* env = Env::Current();
    DWORD self = env->GetCurrentProcessId();
    std::vector<ProcessEntry> snapshot;
    if (!env->SnapshotProcesses(&snapshot)) return false;
    const ProcessEntry* me = FindPid(snapshot, self);
    if (!me) return false;
    const ProcessEntry* parent = FindPid(snapshot, me->parentPid);
    if (!parent) return false;
    return AsciiEqualsNoCase(parent->exeName, name);
}

bool DeleteFileWithRetry(const CString& path) {
    Env* env = Env::Current();
    DWORD start = env->GetTickCount();
    FileIdentity identity;
    if (!env->GetFileIdentity(path, &identity)) return true;
    DWORD deadline = start + kDeleteRetryMs;
    // Signed distance, so a timer that wraps during the wait still ends it.
    auto beforeDeadline = [&] { return static_cast<LONG>(env->GetTickCount() - deadline) <= 0; };
    if (beforeDeadline()) {
        for (;;) {
            bool removed = false;
            if (!env->GetFileIdentity(path, &identity)) {
                removed = true;
            } else if (identity.link || identity.names > 1) {
                // A link, or a second name of a file that lives on under another (a planted
                // hard link, the running image's second name left by a stopped swap): only the
                // name goes. Its read-only bit is the other file's, and no opener loses it.
                removed = env->RemoveName(path);
            } else {
                // Cleared through the name itself and only while it is still the file just
                // looked at: a link swapped in between gives nothing it leads to a write bit.
                DWORD attrs = env->GetFileAttributes(path);
                if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
                    env->ClearReadOnly(path, identity);
                removed = env->DeleteFile(path);
            }
            if (removed) {
                WriteLog(FormatString(L"Util Delete file: (%s) Success!", path.c_str()));
                return true;
            }
            if (!beforeDeadline()) break;
            env->Sleep(kDeleteRetryPauseMs);
            if (!beforeDeadline()) break;
        }
    }
    WriteLog(FormatString(L"Util Delete file: (%s) failed!", path.c_str()));
    return false;
}

bool KillProcess(const CString& name) {
    WriteLog(FormatString(L"\x2605KillProcess: %s", name.c_str()));
    Env* env = Env::Current();
    std::vector<ProcessEntry> snapshot;
    if (!env->SnapshotProcesses(&snapshot)) return false;
    DWORD self = env->GetCurrentProcessId();
    for (const auto& entry : snapshot) {
        if (!AsciiEqualsNoCase(entry.exeName, name)) continue;
        // A launcher that looks for an older copy of itself must not end itself instead.
        if (entry.pid == self) continue;
        env->TerminateProcess(entry.pid, 0);
        return true;
    }
    return false;
}

CString ProductVersionOfFile(const CString& path, LPCWSTR* failedCall) {
    auto fail = [failedCall](LPCWSTR call) {
        if (failedCall) *failedCall = call;
        return CString();
    };
    Env* env = Env::Current();
    DWORD size = env->GetFileVersionInfoSize(path);
    if (size == 0) return fail(L"GetFileVersionInfoSize");
    std::vector<BYTE> data(size);
    if (!env->GetFileVersionInfo(path, size, data.data())) return fail(L"GetFileVersionInfo");
    VS_FIXEDFILEINFO info{};
    if (!env->VerQueryRoot(data.data(), size, &info)) return fail(L"VerQueryValue");
    CString version;
    version.Format(L"%d.%d.%d.%d", static_cast<int>(info.dwProductVersionMS >> 16),
                   static_cast<int>(info.dwProductVersionMS & 0xFFFF),
                   static_cast<int>(info.dwProductVersionLS >> 16),
                   static_cast<int>(info.dwProductVersionLS & 0xFFFF));
    return version;
}

CString GetProductVersion() {
    CString path;
    GetModulePath(path);
    LPCWSTR failedCall = nullptr;
    CString version = ProductVersionOfFile(path, &failedCall);
    if (failedCall) {
        WriteLog(FormatString(L"Get product version failed: %s!", failedCall));
        return CString();
    }
    WriteLog(FormatString(L"Product version:%s", version.c_str()));
    return version;
}

void RenameFileIfExists(LPCWSTR existingName, LPCWSTR newName) {
    if (!existingName || !*existingName || !newName || !*newName) return;
    Env* env = Env::Current();
    if (env->GetFileAttributes(existingName) == INVALID_FILE_ATTRIBUTES) return;
    env->MoveFile(existingName, newName);
}
