// The HTML dialog on Windows with the system's browser installed as the program installs it: the
// system's control fills the dialog's own window, and the first page asked of it is the program's
// res: page, reported in the program's form. Pages never finish under Wine (no engine), so the test
// stops at what the window sees while the first page is on its way.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/browser/SystemBrowser.h"
#include "platform/htmldialog/HtmlDialog.h"
#include "platform/text/Ansi.h"
#include "platform/text/WindowsApi.h"
#include "platform/ui/win32/Win32UiBackend.h"

namespace {

constexpr UINT kTemplateId = 4322;
constexpr UINT kPageId = 104;
constexpr UINT WM_TEST_RUN = WM_USER + 2;

class PageDlg : public CDHtmlDialog {
  public:
    PageDlg() : CDHtmlDialog(kTemplateId, kPageId, nullptr) {}
    std::function<void(PageDlg*)> body;

    BOOL OnInitDialog() override {
        CDHtmlDialog::OnInitDialog();
        PostMessage(WM_TEST_RUN);
        return TRUE;
    }
    LRESULT OnTestRun(WPARAM, LPARAM) {
        body(this);
        EndDialog(1);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PageDlg, CDHtmlDialog)
ON_MESSAGE(WM_TEST_RUN, OnTestRun)
END_MESSAGE_MAP()

TEST(Win32HtmlDialog, FillsItsWindowWithTheSystemControlAndAsksForItsResourcePageFirst) {
    ScopedUiBackend scope(Win32UiBackend());
    ScopedBrowserFactory browsers([] { return CreateSystemBrowser(nullptr); });
    DialogTemplate shape;
    shape.caption = L"html dialog";
    shape.width = 468;
    shape.height = 558;
    shape.decorated = false;
    RegisterDialogTemplate(kTemplateId, shape);

    PageDlg dlg;
    bool made = false;
    bool childInWindow = false;
    CString location;
    dlg.body = [&](PageDlg* d) {
        made = d->m_pBrowserApp != nullptr;
        if (!made) return;
        HWND window = static_cast<HWND>(d->GetNativeWindow());
        childInWindow = ::GetWindow(window, GW_CHILD) != nullptr;
        location = d->m_pBrowserApp->GetLocationURL();
    };
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(made);
    EXPECT_TRUE(childInWindow);
    EXPECT_EQ(location, L"res:/104");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !InitWin32Ui()) {
        std::fprintf(stderr, "cannot set up the window system\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
