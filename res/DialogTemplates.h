// The geometry of the launcher's two dialog templates: 102, the borderless launcher window that
// hosts the browser, and 134, the self-update window with its progress bar.
//
// Contract:
// - Sizes and positions are in dialog units, as the templates define them; DluToPixels turns
//   them into pixels with the base units of the template's own font (see DialogBaseUnitsFor).
// - FindDialogTemplate returns static data, or nullptr for an id that is not a template here.
// - No GTK and no I/O, so the window code and its tests share one source of truth.
#pragma once

#include <cstddef>

constexpr int IDD_QMSTEAMLAUNCHER_DIALOG = 102;
constexpr int IDD_QMSTEAMLAUNCHER_SELFUPDATE = 134;
constexpr int IDC_SELFUPDATE_PROGRESS = 1000;

struct DialogResourceControl {
    int id;
    const wchar_t* className;  // Windows class name, e.g. L"msctls_progress32"
    int xDlu, yDlu, widthDlu, heightDlu;
    bool border;
    bool smooth;  // progress bars only: a continuous bar instead of blocks
};

struct DialogResourceTemplate {
    int id;
    int widthDlu, heightDlu;
    const wchar_t* caption;  // L"" for a window without a caption
    const wchar_t* fontName;
    int fontPoints;
    bool popup;
    bool hasCaption;  // title bar
    bool hasSysMenu;  // and so a close box
    bool modalFrame;
    bool visible;  // shown at creation
    bool centered;
    bool appWindow;  // has its own taskbar button
    const DialogResourceControl* controls;
    size_t controlCount;
};

// Horizontal and vertical dialog base units: a dialog unit is 1/4 of the first and 1/8 of the
// second, in pixels.
struct DialogBaseUnits {
    int x;
    int y;
};

struct PixelSize {
    int width;
    int height;
};

struct PixelRect {
    int x, y, width, height;
};

const DialogResourceTemplate* FindDialogTemplate(int id);

DialogBaseUnits DialogBaseUnitsFor(const DialogResourceTemplate& dialog);

// x_px = MulDiv(x_dlu, base.x, 4), y_px = MulDiv(y_dlu, base.y, 8), rounded half away from zero.
int DluToPixelsX(const DialogResourceTemplate& dialog, int xDlu);
int DluToPixelsY(const DialogResourceTemplate& dialog, int yDlu);
PixelSize DialogSizeInPixels(const DialogResourceTemplate& dialog);
PixelRect ControlRectInPixels(const DialogResourceTemplate& dialog,
                              const DialogResourceControl& control);
