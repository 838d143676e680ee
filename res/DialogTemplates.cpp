#include "res/DialogTemplates.h"

#include <cstdint>
#include <cwchar>

namespace {

const DialogResourceControl kSelfUpdateControls[] = {
    {IDC_SELFUPDATE_PROGRESS, L"msctls_progress32", 7, 7, 301, 6, /*border=*/true,
     /*smooth=*/false},
};

const DialogResourceTemplate kTemplates[] = {
    // The launcher window: borderless, on the taskbar, no controls of its own; the browser covers
    // it and the start-up sequence resizes it to the page's 468 x 558 pixels.
    {IDD_QMSTEAMLAUNCHER_DIALOG, 629, 389, L"", L"MS Shell Dlg", 9,
     /*popup=*/true, /*hasCaption=*/false, /*hasSysMenu=*/false, /*modalFrame=*/false,
     /*visible=*/true, /*centered=*/true, /*appWindow=*/true, nullptr, 0},
    // The self-update window: a small captioned box with one progress bar, hidden until shown.
    {IDD_QMSTEAMLAUNCHER_SELFUPDATE, 316, 20, L"QMSteamLauncher UPDATE", L"MS Shell Dlg", 8,
     /*popup=*/true, /*hasCaption=*/true, /*hasSysMenu=*/true, /*modalFrame=*/true,
     /*visible=*/false, /*centered=*/false, /*appWindow=*/false, kSelfUpdateControls,
     sizeof(kSelfUpdateControls) / sizeof(kSelfUpdateControls[0])},
};

// MulDiv's rounding: the exact quotient rounded half away from zero, computed in 64 bits.
int MulDiv(int number, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -std::int64_t{denominator} : denominator;
    magnitude = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

const DialogResourceTemplate* FindDialogTemplate(int id) {
    for (const DialogResourceTemplate& dialog : kTemplates) {
        if (dialog.id == id) return &dialog;
    }
    return nullptr;
}

DialogBaseUnits DialogBaseUnitsFor(const DialogResourceTemplate& dialog) {
    // There is no GDI here to measure the template's font, so the base units are the ones
    // "MS Shell Dlg" measures at 96 DPI on the target system (average character width, character
    // height): 6 x 13 at 8 points, 7 x 16 at 9 points. Other sizes scale from the 8-point units.
    if (std::wcscmp(dialog.fontName, L"MS Shell Dlg") == 0) {
        if (dialog.fontPoints == 9) return {7, 16};
        if (dialog.fontPoints == 8) return {6, 13};
    }
    return {MulDiv(6, dialog.fontPoints, 8), MulDiv(13, dialog.fontPoints, 8)};
}

int DluToPixelsX(const DialogResourceTemplate& dialog, int xDlu) {
    return MulDiv(xDlu, DialogBaseUnitsFor(dialog).x, 4);
}

int DluToPixelsY(const DialogResourceTemplate& dialog, int yDlu) {
    return MulDiv(yDlu, DialogBaseUnitsFor(dialog).y, 8);
}

PixelSize DialogSizeInPixels(const DialogResourceTemplate& dialog) {
    return {DluToPixelsX(dialog, dialog.widthDlu), DluToPixelsY(dialog, dialog.heightDlu)};
}

PixelRect ControlRectInPixels(const DialogResourceTemplate& dialog,
                              const DialogResourceControl& control) {
    return {DluToPixelsX(dialog, control.xDlu), DluToPixelsY(dialog, control.yDlu),
            DluToPixelsX(dialog, control.widthDlu), DluToPixelsY(dialog, control.heightDlu)};
}
