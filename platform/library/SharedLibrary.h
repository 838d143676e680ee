// A shared library loaded while the program runs, from one given file, and the functions it
// exports: what a program needs to find out for itself whether a library it depends on is there
// and offers what it calls, and to tell the user when it is not, instead of being stopped by the
// system's loader before it starts.
//
// Contract:
// - Load opens exactly the file it is given, by a path that names its folder; a bare file name
//   is refused, not looked for in the system's library folders. LoadBesideExecutable opens the
//   file of that name in the executable's folder, and only there.
// - The library's own references are all bound at load, so a library whose own dependencies are
//   missing fails to load rather than at a later call. Its exports serve only the callers of
//   GetProcAddress: they never stand in for another library's functions.
// - Loading a file that the process has loaded already (by this class or because the program was
//   linked against it) gives the copy already loaded, with its state.
// - GetProcAddress gives null for a name the library does not export.
// - A handle is moved, never copied. The library is closed when the last handle to it goes;
//   addresses taken from it are invalid after that.
// - Callable from any thread; not from a signal handler.
#pragma once

#include <utility>

#include "platform/text/CString.h"

class CSharedLibrary {
  public:
    CSharedLibrary() = default;  // holds no library
    ~CSharedLibrary();
    CSharedLibrary(CSharedLibrary&& other) noexcept;
    CSharedLibrary& operator=(CSharedLibrary&& other) noexcept;
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // The library in the file at path; a handle that holds nothing when it cannot be loaded,
    // with the system's reason in *error (when error is not null).
    static CSharedLibrary Load(const CString& path, CString* error);
    // The library named fileName in the folder of the running program's executable file, as the
    // system's loader finds a program's own libraries: by the file the process runs, whatever
    // path the program's own code is given for itself.
    static CSharedLibrary LoadBesideExecutable(const CString& fileName, CString* error);

    bool IsLoaded() const { return m_handle != nullptr; }
    // The path the library was loaded from ("" when this handle holds none).
    const CString& Path() const { return m_path; }
    // The address of the function the library exports under name; null when it exports none by
    // that name, or when this handle holds no library.
    void* GetProcAddress(const char* name) const;

  private:
    CSharedLibrary(void* handle, CString path) : m_handle(handle), m_path(std::move(path)) {}

    void* m_handle = nullptr;
    CString m_path;
};
