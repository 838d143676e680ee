#include "platform/library/SharedLibrary.h"

#include <string>
#include <utility>

#include "platform/text/WindowsApi.h"

namespace {

HMODULE AsModule(void* handle) {
    return static_cast<HMODULE>(handle);
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The system's text for an error code, without its closing line break.
CString SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    CString message =
        length != 0 && text != nullptr ? CString(std::wstring(text, length)) : CString();
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) message = L"error " + std::to_wstring(code);
    return message;
}

}  // namespace

CSharedLibrary::~CSharedLibrary() {
    if (m_handle != nullptr) ::FreeLibrary(AsModule(m_handle));
}

CSharedLibrary::CSharedLibrary(CSharedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::exchange(other.m_path, {})) {}

CSharedLibrary& CSharedLibrary::operator=(CSharedLibrary&& other) noexcept {
    if (this != &other) {
        if (m_handle != nullptr) ::FreeLibrary(AsModule(m_handle));
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

CSharedLibrary CSharedLibrary::Load(const CString& path, CString* error) {
    if (error != nullptr) error->Empty();
    // Without a folder the loader would search the program's folder, the system folders and PATH.
    if (path.find_first_of(L"\\/") == CString::npos) {
        if (error != nullptr) *error = path + L": not a path with a folder";
        return CSharedLibrary();
    }
    CString native = path;
    for (wchar_t& c : native)
        if (c == L'/') c = L'\\';
    // The library's own dependencies are looked for from its folder first, as for a program's.
    // A missing one fails the load here; the error mode keeps the loader from asking the user
    // about it in a box.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = ::LoadLibraryExW(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = ::GetLastError();
    ::SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) {
        if (error != nullptr) *error = path + L": " + SystemMessage(code);
        return CSharedLibrary();
    }
    return CSharedLibrary(module, path);
}

CSharedLibrary CSharedLibrary::LoadBesideExecutable(const CString& fileName, CString* error) {
    if (fileName.IsEmpty() || fileName.find_first_of(L"\\/:") != CString::npos) {
        if (error != nullptr) *error = fileName + L": not a file name";
        return CSharedLibrary();
    }
    // The file the process was started from: a self-update may rename it while it runs, but
    // within its own folder, so the folder stays the one the program's libraries sit in.
    std::wstring exe(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (length == 0) {
            if (error != nullptr) *error = fileName + L": the executable's folder is unknown";
            return CSharedLibrary();
        }
        if (length < exe.size()) {
            exe.resize(length);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    size_t end = exe.size();
    while (end > 0 && !IsSeparator(exe[end - 1])) --end;
    return Load(CString(exe.substr(0, end)) + fileName, error);
}

void* CSharedLibrary::GetProcAddress(const char* name) const {
    if (m_handle == nullptr || name == nullptr) return nullptr;
    // The module's own export table only: the system does not look through its dependencies.
    return reinterpret_cast<void*>(::GetProcAddress(AsModule(m_handle), name));
}
