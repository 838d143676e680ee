#include "platform/ui/AppIcon.h"

#ifdef _WIN32

HICON LoadAppIcon(UINT id, const BYTE*, std::size_t) {
    // Shared icons belong to the module and are never destroyed: the handle lives as long as the
    // process, like the resource it comes from.
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                           IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

#else

#include <map>
#include <mutex>

HICON LoadAppIcon(UINT id, const BYTE* png, std::size_t size) {
    if (!png || size == 0) return nullptr;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // Node-based: an icon's address stays put while others are added.
    static std::map<UINT, IconResource> icons;
    IconResource& icon = icons[id];
    icon.png = png;
    icon.size = size;
    return &icon;
}

#endif
