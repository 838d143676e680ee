/*
 * Checks the dialog templates found by numeric ID and the conversion of their dialog units into
 * pixels. The tests take template 102 or 134 from FindDialogTemplate, check its fields, and pass
 * it to the conversion functions. A horizontal unit is a quarter of the base width and a vertical
 * one an eighth of the base height. Those base units go with the template's font, so the expected
 * pixels hold only for the font sizes checked here.
 */
#include <gtest/gtest.h>

#include "res/DialogTemplates.h"

namespace {

TEST(DialogTemplates, LauncherWindowIsABorderlessPopupWithoutControls) {
    const DialogResourceTemplate* dialog = FindDialogTemplate(102);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->widthDlu, 629);
    EXPECT_EQ(dialog->heightDlu, 389);
    EXPECT_STREQ(dialog->fontName, L"MS Shell Dlg");
    EXPECT_EQ(dialog->fontPoints, 9);
    EXPECT_TRUE(dialog->popup);
    EXPECT_FALSE(dialog->hasCaption);
    EXPECT_TRUE(dialog->visible);
    EXPECT_TRUE(dialog->appWindow);
    EXPECT_EQ(dialog->controlCount, 0u);
}

// With 7 x 16 base units the template is 1101 x 778 pixels: larger than the 468 x 558 page the
// start-up sequence shrinks it to, and smaller than any screen the launcher is meant for.
TEST(DialogTemplates, LauncherWindowInPixels) {
    const DialogResourceTemplate& dialog = *FindDialogTemplate(102);
    const PixelSize size = DialogSizeInPixels(dialog);
    EXPECT_EQ(size.width, 1101);  // 629 * 7 / 4 = 1100.75
    EXPECT_EQ(size.height, 778);  // 389 * 16 / 8
    EXPECT_GT(size.width, 468);
    EXPECT_GT(size.height, 558);
}

TEST(DialogTemplates, SelfUpdateWindowHoldsItsProgressBarInside) {
    const DialogResourceTemplate* dialog = FindDialogTemplate(134);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->caption, L"QMSteamLauncher UPDATE");
    EXPECT_EQ(dialog->fontPoints, 8);
    EXPECT_TRUE(dialog->hasCaption);
    EXPECT_TRUE(dialog->hasSysMenu);
    EXPECT_FALSE(dialog->visible);
    // Stops the test on any other count, so that controls[0] is read only when it exists.
    ASSERT_EQ(dialog->controlCount, 1u);
    const DialogResourceControl& bar = dialog->controls[0];
    EXPECT_EQ(bar.id, 1000);
    EXPECT_STREQ(bar.className, L"msctls_progress32");
    EXPECT_TRUE(bar.border);
    EXPECT_FALSE(bar.smooth);

    // 6 x 13 base units at 8 points; halves round away from zero as MulDiv does.
    const PixelSize size = DialogSizeInPixels(*dialog);
    const PixelRect rect = ControlRectInPixels(*dialog, bar);
    EXPECT_EQ(size.width, 474);  // 316 * 6 / 4
    EXPECT_EQ(size.height, 33);  // 20 * 13 / 8 = 32.5
    EXPECT_EQ(rect.x, 11);       // 7 * 6 / 4 = 10.5
    EXPECT_EQ(rect.y, 11);       // 7 * 13 / 8 = 11.375
    EXPECT_EQ(rect.width, 452);  // 301 * 6 / 4 = 451.5
    EXPECT_EQ(rect.height, 10);  // 6 * 13 / 8 = 9.75
    // Each value is rounded on its own, so the sums need their own check: 11 + 452 = 463 of 474
    // and 11 + 10 = 21 of 33.
    EXPECT_LE(rect.x + rect.width, size.width);
    EXPECT_LE(rect.y + rect.height, size.height);
}

TEST(DialogTemplates, UnknownIdHasNoTemplate) {
    // 104 is the ID of an HTML resource, which must not turn up as a dialog.
    EXPECT_EQ(FindDialogTemplate(104), nullptr);
    EXPECT_EQ(FindDialogTemplate(0), nullptr);
}

TEST(DialogTemplates, NegativeUnitsRoundSymmetrically) {
    const DialogResourceTemplate& dialog = *FindDialogTemplate(134);
    // -7 * 6 / 4 = -10.5 must give -11, the mirror of 11; adding a half and rounding down would
    // give -10.
    EXPECT_EQ(DluToPixelsX(dialog, -7), -DluToPixelsX(dialog, 7));
    EXPECT_EQ(DluToPixelsY(dialog, -20), -DluToPixelsY(dialog, 20));
    EXPECT_EQ(DluToPixelsX(dialog, 0), 0);
}

}  // namespace
