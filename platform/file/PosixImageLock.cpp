#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"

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
