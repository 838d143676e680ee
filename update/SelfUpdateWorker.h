// CSelfUpdateWorker: the self-update's course, apart from its window. Download the new executable
// and its MD5 descriptor, verify them (and, where the build takes signed updates only, hold the
// executable to the signed update statement the start-up's check accepted: its size and SHA-256
// digest, and its own version block to the statement's version), start the verified executable
// from its side name on probation and swap it in once its start has proved itself
// (update/Probation.h), or leave the old one in place; a release that fails its first start is
// recorded as bad and the old launcher started again, so the player's start goes on. The
// digests are taken from the bytes as they arrive, and the file they were taken of, with those
// very bytes, is the one swapped in: a file put in its place, or its bytes rewritten, meanwhile
// fails the update.
//
// The window that drives it (the launcher window) sets the fields below, runs Run on a worker
// thread of its own and learns of the end only through m_notifyEnd, which Run calls once, after
// its last file operation, on every path but a stop the window asked for (g_downloadProgress);
// it is called on the worker thread, so it must only post. The worker's own error boxes have no
// owner, so the UI thread may wait for the worker while one is up.
#pragma once

#include <functional>

#include "platform/file/File.h"
#include "platform/text/CString.h"
#include "update/LauncherSwap.h"
#include "update/UpdateCheck.h"

class CSelfUpdateWorker {
  public:
    // The patch server's base address: a file's address is this followed by its name.
    CString m_strPatchBaseUrl;
    // Where the downloaded executable and its descriptor are verified; Run sets them.
    CString m_strLocalLauncherPath;
    CString m_strLocalDigestPath;
    // What the start-up's check found the executable must match (update/UpdateCheck.h).
    UpdateTrust m_trust;
    // The MD5 digest of the downloaded executable as it arrived; empty: read from the file.
    CString m_strDownloadedDigest;
    std::function<void()> m_notifyEnd;

    void Run();
    // The descriptor's text against the MD5 of the downloaded executable; the descriptor file is
    // deleted whatever the answer.
    bool VerifyDownloadedLauncher();

  private:
    void NotifyEnd();
    // Starts the sealed new launcher on probation, watches it, and swaps it in once it has
    // proved itself; else puts the old launcher back in the player's start.
    void HandOver(const SealedLauncher& sealed);
    // The verified executable cannot be made ready or started: it is discarded, the box says
    // so, and the run ends.
    void FailToStart();
    // Closes and deletes a downloaded executable that is not to be installed, and ends the run.
    void RefuseDownloaded(CFile& launcher);
};
