// Windows share modes over open-file-description locks (see File.h for the scheme).
// Internal to platform/: the file class (platform/file) and Env's delete use it, so it lives
// with Env, below both.
#pragma once

namespace ShareLock {

struct Request {
    bool read = false;       // the opener reads
    bool write = false;      // the opener writes
    bool denyRead = false;   // others may not read
    bool denyWrite = false;  // others may not write
};

// Takes the locks for an open with this access and sharing on fd. 0 on success, EAGAIN when
// another opener's access or sharing conflicts, another errno when locking itself failed.
// File systems without lock support accept every open (the share rules then do not apply).
int Acquire(int fd, const Request& req);

// 0 when no opener of this class holds the file; EAGAIN while one does.
int TestUnheld(int fd);

}  // namespace ShareLock
