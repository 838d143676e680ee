// The launcher's version block. The self-update compares the product version read back from
// the executable file with the version the patch server offers, so the record must live in the
// file itself: a section of its own that tools can find and restamp.
#include "platform/version/VersionBlock.h"

#include "LauncherSettings.h"

extern "C" {
__attribute__((section(".qmversion"), used, aligned(8))) const VersionBlock g_qmVersionBlock = {
    {'Q', 'M', 'V', 'E', 'R', 'S', 'N', '\0'},
    {
        VS_FFI_SIGNATURE,
        0x00010000,
        (QM_PRODUCT_VERSION_1 << 16) | QM_PRODUCT_VERSION_2,
        (QM_PRODUCT_VERSION_3 << 16) | QM_PRODUCT_VERSION_4,
        (QM_PRODUCT_VERSION_1 << 16) | QM_PRODUCT_VERSION_2,
        (QM_PRODUCT_VERSION_3 << 16) | QM_PRODUCT_VERSION_4,
        0x3F,        // flags mask
        0,           // flags
        0x00040004,  // the Windows-32 OS kind of the design
        1,           // an application
        0,
        0,
        0,
    },
};
}
