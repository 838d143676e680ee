#include "platform/library/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>

#include "platform/text/Ansi.h"

CSharedLibrary::~CSharedLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
}

CSharedLibrary::CSharedLibrary(CSharedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::exchange(other.m_path, {})) {}

CSharedLibrary& CSharedLibrary::operator=(CSharedLibrary&& other) noexcept {
    if (this != &other) {
        if (m_handle != nullptr) dlclose(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

CSharedLibrary CSharedLibrary::Load(const CString& path, CString* error) {
    if (error != nullptr) error->Empty();
    // Without a separator the system would search its library folders for the name.
    if (path.find(L'/') == CString::npos) {
        if (error != nullptr) *error = path + L": not a path with a folder";
        return CSharedLibrary();
    }
    const std::string native = PathToNative(path);
    // RTLD_NOW: a missing dependency fails here, not at the call that would need it.
    // RTLD_LOCAL: the library's names do not take the place of anyone else's.
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* reason = dlerror();
            *error = FromUtf8(reason != nullptr ? reason : native + ": cannot be loaded");
        }
        return CSharedLibrary();
    }
    return CSharedLibrary(handle, path);
}

CSharedLibrary CSharedLibrary::LoadBesideExecutable(const CString& fileName, CString* error) {
    if (fileName.IsEmpty() || fileName.find(L'/') != CString::npos) {
        if (error != nullptr) *error = fileName + L": not a file name";
        return CSharedLibrary();
    }
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        if (error != nullptr) *error = fileName + L": the executable's folder is unknown";
        return CSharedLibrary();
    }
    // The executable may have been renamed or removed since it started (a self-update does
    // both): its folder is still the one it runs from.
    std::string folder(buffer, static_cast<size_t>(length));
    folder.resize(folder.rfind('/') + 1);
    return Load(NativeToPath(folder) + fileName, error);
}

void* CSharedLibrary::GetProcAddress(const char* name) const {
    if (m_handle == nullptr || name == nullptr) return nullptr;
    void* address = dlsym(m_handle, name);
    if (address == nullptr) return nullptr;
    // dlsym also looks through the library's own dependencies; a function that only one of those
    // exports is not the library's own.
    link_map* library = nullptr;
    link_map* owner = nullptr;
    Dl_info info;
    if (dlinfo(m_handle, RTLD_DI_LINKMAP, &library) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
        owner != library)
        return nullptr;
    return address;
}
