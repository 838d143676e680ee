#include "platform/file/ImageLock.h"

#include "platform/env/Env.h"

// The system itself keeps a running image from being deleted or written while it may still be
// renamed. A handle of our own on the image would add nothing, and without FILE_SHARE_DELETE it
// would refuse the rename that moves the running launcher aside (a sharing violation).
bool HoldRunningImage() {
    return true;
}

bool ReplaceRunningImage(LPCWSTR replacement, LPCWSTR image, LPCWSTR aside) {
    Env* env = Env::Current();
    if (!env->MoveFile(image, aside)) return false;
    if (env->MoveFile(replacement, image)) return true;
    const DWORD error = env->GetLastError();
    env->MoveFile(aside, image);
    ::SetLastError(error);
    return false;
}
