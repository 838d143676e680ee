#include "platform/file/ImageLock.h"

#include "platform/env/Env.h"
#include "platform/file/File.h"

bool HoldRunningImage() {
    // Never closed: the lock ends with the process, and the descriptor is close-on-exec, so a
    // program this process starts does not inherit it.
    static CFile* image = [] {
        auto* file = new CFile;
        if (!file->Open(Env::Current()->GetModuleFileName(4096),
                        CFile::modeRead | CFile::shareDenyWrite)) {
            delete file;
            return static_cast<CFile*>(nullptr);
        }
        return file;
    }();
    return image != nullptr;
}

bool ReplaceRunningImage(LPCWSTR replacement, LPCWSTR image, LPCWSTR aside) {
    Env* env = Env::Current();
    if (!env->CreateHardLink(aside, image)) return false;
    if (env->ReplaceFile(replacement, image)) return true;
    // The second name is the running image's: left behind, it would hold the image's lock under
    // a name the next start has to remove.
    env->RemoveName(aside);
    return false;
}
