// File and process utilities of the launcher: its own path, folder and product version, the
// test that a given program started it, a delete that waits for a file to come free, ending a
// process by name, and a rename that tolerates a missing file.
//
// Contract: no function throws or shows anything; each reports through its result and, where
// stated, the launcher log. They hold no state and may be called from any thread. Relative
// names act on the current directory. Every operating-system call goes through Env::Current().
#pragma once

#include "platform/text/CString.h"

// The full path of the running executable, however long.
void GetModulePath(CString& path);
// The folder part of path (of any length), in place; an empty path means the running
// executable. The folder comes without a trailing separator, except that the root keeps its own.
void GetModuleFolder(CString& path);
// Whether the parent process was started under the given executable name (A-Z folded only).
bool IsParentProcess(const CString& name);
// The folder of the running executable (the image an update replaces), whatever the current
// folder is, and a name in it.
CString GetInstallFolder();
CString PathInInstallFolder(LPCWSTR name);
// folder, the platform's own separator ("\\" on Windows, "/" elsewhere) unless folder already
// ends with one, and name; name alone when folder is empty.
CString JoinPath(const CString& folder, LPCWSTR name);
// True when the file no longer exists; retries for up to 5000 ms while it is held. The name is
// looked at itself: a link, or one of several names of a file, is removed as a name only (no
// read-only bit is cleared, nothing the name leads to changes); a file's only name is deleted
// as the system deletes it, its read-only attribute cleared first (Env::ClearReadOnly: through the
// name itself, and only while it is still the file looked at).
bool DeleteFileWithRetry(const CString& path);
// Ends the first process in snapshot order started under that name (A-Z folded only); true
// when one was found. The calling process itself is never ended.
bool KillProcess(const CString& name);
// The running executable's product version as "a.b.c.d", or "" when it has none.
CString GetProductVersion();
// The product version of the file at `path` as "a.b.c.d", without a log line; "" when it has
// none, and then *failedCall (when given) names the call that failed.
CString ProductVersionOfFile(const CString& path, LPCWSTR* failedCall = nullptr);
// Moves existingName to newName when it exists; failures are swallowed.
void RenameFileIfExists(LPCWSTR existingName, LPCWSTR newName);

// The shell's rule for cutting the last component off a path, on this platform's separators
// (Windows takes "\\" and "/"): "/dir/name" -> "/dir", "/name" -> "/", "name" -> "", and on
// Windows "C:\\dir\\name" -> "C:\\dir", "C:\\name" -> "C:\\". True when the text changed.
bool PathRemoveFileSpec(CString& path);
