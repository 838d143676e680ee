#include "platform/ui/UiBackend.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Being noreturn, it lets the overrides below that have a result type end without a return
// statement.
[[noreturn]] void NoBackend() {
    std::fputs("window platform used before a window backend was installed\n", stderr);
    std::abort();
}

// The backend of "none installed".
class NoUiBackend final : public UiBackend {
  public:
    bool IsUiThread() const override { NoBackend(); }
    void Post(std::function<void()>) override { NoBackend(); }
    void CreateNativeWindow(CWnd*, const WindowStyle&) override { NoBackend(); }
    void CreateProgressBar(CWnd*, CWnd*, const RECT&) override { NoBackend(); }
    void SetProgressFraction(CWnd*, double) override { NoBackend(); }
    void DestroyNativeWindow(CWnd*) override { NoBackend(); }
    void Show(CWnd*, int) override { NoBackend(); }
    bool IsVisible(CWnd*) override { NoBackend(); }
    bool IsMinimized(CWnd*) override { NoBackend(); }
    void SetRect(CWnd*, const RECT&) override { NoBackend(); }
    RECT GetRect(CWnd*) override { NoBackend(); }
    RECT GetWorkArea(CWnd*) override { NoBackend(); }
    void SetTitle(CWnd*, const CString&) override { NoBackend(); }
    void SetIconPng(CWnd*, const BYTE*, std::size_t) override { NoBackend(); }
    void SetTopmost(CWnd*, bool) override { NoBackend(); }
    void BeginMove(CWnd*, POINT) override { NoBackend(); }
    // The base class would answer this with null; the override makes even a query stop the
    // process.
    void* NativeWindow(CWnd*) override { NoBackend(); }
    HWND NativeHandle(CWnd*) override { NoBackend(); }
    void* NativeContainer(CWnd*) override { NoBackend(); }
    void SetTimer(CWnd*, UINT_PTR, UINT) override { NoBackend(); }
    void KillTimer(CWnd*, UINT_PTR) override { NoBackend(); }
    bool RunModalLoop(const std::function<bool()>&) override { NoBackend(); }
    void Wake() override { NoBackend(); }
    void NoteDialogEnded(CWnd*, int) override { NoBackend(); }
    int ShowMessageBox(CWnd*, const MessageBoxRequest&) override { NoBackend(); }
};

}  // namespace

void UiBackend::SetIcon(CWnd* wnd, WPARAM, HICON icon) {
#ifdef _WIN32
    (void)wnd;
    (void)icon;
#else
    // A null icon leaves the window's present icon as it is.
    if (icon) SetIconPng(wnd, icon->png, icon->size);
#endif
}

// False sends CDialog::CreateFromTemplate on to the registered template.
bool UiBackend::CreateDialogFromResource(CWnd*, UINT, CWnd*, std::vector<int>*) {
    return false;
}

// CDialog calls this only after CreateDialogFromResource returned true, so a backend that
// overrides that one needs its own version of this too.
void UiBackend::AttachResourceControl(CWnd*, int, CWnd*) {}

UiBackend* UiBackend::Default() {
    static NoUiBackend none;
    return &none;
}
