#include "platform/env/ShareLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace ShareLock {
namespace {

// Far beyond any real file's end, so the locks never touch data another program may lock.
constexpr off_t kBase = off_t{1} << 60;
constexpr off_t kOpenRead = kBase + 0;
constexpr off_t kOpenWrite = kBase + 1;
constexpr off_t kDenyRead = kBase + 2;
constexpr off_t kDenyWrite = kBase + 3;

int Lock(int fd, int cmd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    while (fcntl(fd, cmd, &fl) != 0) {
        if (errno != EINTR) return errno;
    }
    if (cmd == F_OFD_GETLK) return fl.l_type == F_UNLCK ? 0 : EAGAIN;
    return 0;
}

// True when some other opener holds a lock on that byte.
int Held(int fd, off_t byte) {
    return Lock(fd, F_OFD_GETLK, F_WRLCK, byte, 1);
}

bool Unsupported(int err) {
    return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP;
}

}  // namespace

int Acquire(int fd, const Request& req) {
    // The guard makes test-and-take one step against every other opener. It is a whole-file
    // flock, which (unlike a write lock) any descriptor may take, whatever its access.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return Unsupported(errno) ? 0 : errno;
    }

    int result = 0;
    auto check = [&](bool wanted, off_t byte) {
        if (result == 0 && wanted) result = Held(fd, byte);
    };
    check(req.read, kDenyRead);
    check(req.write, kDenyWrite);
    check(req.denyRead, kOpenRead);
    check(req.denyWrite, kOpenWrite);
    auto take = [&](bool wanted, off_t byte) {
        if (result == 0 && wanted) result = Lock(fd, F_OFD_SETLK, F_RDLCK, byte, 1);
    };
    take(req.read, kOpenRead);
    take(req.write, kOpenWrite);
    take(req.denyRead, kDenyRead);
    take(req.denyWrite, kDenyWrite);
    flock(fd, LOCK_UN);
    return Unsupported(result) ? 0 : result;
}

int TestUnheld(int fd) {
    int err = Lock(fd, F_OFD_GETLK, F_WRLCK, kBase, 4);
    return Unsupported(err) ? 0 : err;
}

}  // namespace ShareLock
