// The files of a self-update and the steps that put a downloaded launcher in the place of the
// running one.
//
// What these steps keep true at every instant, whatever stops the process (a kill, a power cut
// after the last completed step): "QMSteamLauncher.exe" is a whole, runnable launcher, either
// the running one or a verified new one. The new executable is downloaded and verified under a
// side name; the running executable never leaves its name, and the swap is one rename. A stopped
// update therefore leaves at most side files, which the next start removes.
//
// Every name lies in the install folder, the folder of the running executable (the image being
// replaced), whatever the current folder is (InstallPath); the log stays in the current folder.
// Each file the update writes is made afresh (OpenDownloadTarget): a name planted there, a link
// or a second name of another file, is removed as a name first and never written through, and
// the side file's mode is set through its open handle. The functions run on whichever thread
// drives the update; they log only through the utilities they call (deletes) and show nothing.
#pragma once

#include <string>

#include "platform/crypto/Sha256.h"
#include "platform/file/File.h"
#include "platform/text/CString.h"

constexpr wchar_t kLauncherExeName[] = L"QMSteamLauncher.exe";
// The running image's second name once the swap is done; the new launcher deletes it.
constexpr wchar_t kLauncherTmpName[] = L"QMSteamLauncher.tmp";
// Where the new executable is downloaded and verified before it takes the executable's name.
constexpr wchar_t kLauncherNewName[] = L"QMSteamLauncher.new";
constexpr wchar_t kLauncherDigestName[] = L"QMSteamLauncher.exe.MD5";
constexpr wchar_t kLauncherSignatureName[] = L"QMSteamLauncher.exe.sig";
// Written by a new launcher on probation once its start has proved itself (update/Probation.h).
constexpr wchar_t kLauncherProofName[] = L"QMSteamLauncher.proof";

// What the patch server may send for each file at most: a hostile or broken server must not fill
// the disk (or, for the descriptors read into memory, the memory) with what should be small.
// The update descriptor is two short lines, the MD5 descriptor 32 digits, the signature 64 bytes;
// a launcher is a few MiB, and its signature is checked with the whole file in memory.
constexpr unsigned long long kMaxUpdateDescriptorBytes = 64 * 1024;
constexpr unsigned long long kMaxDigestDescriptorBytes = 4 * 1024;
constexpr unsigned long long kMaxSignatureFileBytes = 4 * 1024;
constexpr unsigned long long kMaxLauncherBytes = 256ull * 1024 * 1024;

// `name` in the install folder.
CString InstallPath(LPCWSTR name);

// Deletes what a stopped update may have left: the side file, the MD5 descriptor, the
// signature, the statement, a proof of a start. Missing files are no error; nothing is logged
// for them. A new launcher on probation keeps the side file: it is its own running image.
void RemoveUpdateLeftovers(bool keepSideFile = false);

// Deletes the side file after an update that did not verify (or was stopped).
void DiscardDownloadedLauncher();

enum class InstallResult {
    kInstalled,
    // A step failed or the file was touched: the running launcher keeps its name.
    kFailed,
    // The side file's own version block is not the version it was published as.
    kWrongVersion,
};

// The verified side file, closed and pinned, between its last check and the swap: what the
// swap holds the executable's name to.
struct SealedLauncher {
    FilePin pin;
    ULONGLONG size = 0;
    sha256::Digest digest{};
};

// Makes the verified side file, held open in `download` since its first byte (other writers shut
// out where the system can), `size` bytes long with the SHA-256 `digest` when checked, ready to
// run and to take the executable's place: it gets the running executable's permission bits
// through its handle and is written to the disk, then closed (a file open for writing can be
// neither started nor renamed on every system) and pinned (FilePin).
//
// A name's identity and size do not show bytes rewritten in place, and a writer that had the
// file open, or opened it by its name (no system keeps every writer out for the whole update),
// could still rewrite them. So the bytes are read again through a handle that shares no writing,
// from the side name: the very file pinned at its checked size with `digest` again. The file's
// own version block must also be `version` ("a.b.c.d"; empty: not checked). Any fault fails it;
// the side file then stays for the caller to discard.
InstallResult SealDownloadedLauncher(CFile& download, ULONGLONG size, const sha256::Digest& digest,
                                     const std::string& version, SealedLauncher* sealed);

// Puts the sealed side file in the executable's place: it takes the running image's name, the
// old image keeping the .tmp name (ReplaceRunningImage: on Linux without a moment in which the
// executable's name is missing), and the folder is written to the disk. The bytes are read
// once more from the executable's name, the pinned file at its size with its digest; a fault
// there gives the old image its name back (RestoreReplacedLauncher). The executable's name then
// still holds the old launcher and no .tmp name is left (only a stop between the swap's two
// steps leaves one: a second name of the old image, which the next start removes as a name,
// DeleteFileWithRetry).
InstallResult SwapSealedLauncher(const SealedLauncher& sealed);

// Both steps at once, for a new launcher that is not started before the swap.
InstallResult InstallDownloadedLauncher(CFile& download, ULONGLONG size,
                                        const sha256::Digest& digest, const std::string& version);

// After a swap that must not stand: the old image, still named .tmp, takes the executable's name
// back in one rename (the new one goes with it); where the new image runs already and the
// system will not replace a running image (Windows), it goes back to the side name first.
// False when that fails.
bool RestoreReplacedLauncher();
