/*
 * Shows message boxes for any thread and can answer and log them without a person. AfxMessageBox
 * and MessageBoxW only find an owner; ShowMessageBoxFor then builds the request, takes a preset
 * answer if there is one, shows the box on the UI thread and appends the record once the answer is
 * known. The settings are read from the environment for each box, so a change takes effect at the
 * next one. The position in the answer list is shared by all threads under one mutex, and log
 * writes have another.
 */
#include "platform/ui/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/ui/App.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WorkerThread.h"

namespace {

bool IsYesNo(UINT type) {
    return (type & MB_TYPEMASK) == MB_YESNO;
}

int DefaultAnswer(UINT type) {
    return IsYesNo(type) ? IDYES : IDOK;
}

// A name that does not fit the buttons falls through to the default: "no" for an OK box gives
// IDOK. The comparison is case sensitive.
int AnswerFromName(const std::string& name, UINT type) {
    if (IsYesNo(type)) {
        if (name == "yes") return IDYES;
        if (name == "no") return IDNO;
    } else if (name == "ok") {
        return IDOK;
    }
    return DefaultAnswer(type);
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Guards the list and the position together, since boxes may be asked for on several threads.
std::mutex g_answerMutex;
std::string g_answerList;  // the list the position below belongs to
size_t g_answerPos = 0;

// The answer mode's answer for the next box, or 0 when a person answers.
int PresetAnswer(UINT type) {
    const char* mode = std::getenv("QM_MESSAGEBOX");
    // 0 can mean "no preset" because it is none of the answer codes. Without the answer mode the
    // list position does not move.
    if (!mode || std::string(mode) != "auto") return 0;
    const char* listEnv = std::getenv("QM_MESSAGEBOX_ANSWERS");
    std::string list = listEnv ? listEnv : "";
    std::lock_guard<std::mutex> lock(g_answerMutex);
    // A test that sets a new list starts from its first entry.
    if (list != g_answerList) {
        g_answerList = list;
        g_answerPos = 0;
    }
    if (g_answerPos >= list.size()) return DefaultAnswer(type);
    size_t comma = list.find(',', g_answerPos);
    std::string entry = list.substr(
        g_answerPos, comma == std::string::npos ? std::string::npos : comma - g_answerPos);
    // With the list "yes, no" the first box takes "yes" and moves the position to 4, the second
    // takes " no", trimmed, and moves it to the end, 7; later boxes get their default. An empty
    // entry uses up its turn and also gives the default.
    g_answerPos = comma == std::string::npos ? list.size() : comma + 1;
    return AnswerFromName(Trim(entry), type);
}

std::mutex g_logMutex;

void AppendRecord(const CString& caption, const CString& text, UINT type, int answer) {
    const char* path = std::getenv("QM_MESSAGEBOX_LOG");
    if (!path || !*path) return;
    std::string line = ToUtf8(FormatMessageBoxRecord(caption, text, type, answer)) + "\n";
    // Keeps records from two threads from mixing in the file. The line is formatted before the
    // lock is taken, so the lock covers only the write.
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Binary: the record's lines end in a line feed on every system.
    if (FILE* f = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

}  // namespace

void ResetMessageBoxAnswers() {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    // Clearing the stored list is what lets an identical list start over, since PresetAnswer
    // otherwise restarts only when the text differs.
    g_answerList.clear();
    g_answerPos = 0;
}

UINT EffectiveMessageBoxIcon(UINT type) {
    UINT icon = type & MB_ICONMASK;
    if (icon != 0) return icon;
    return IsYesNo(type) ? MB_ICONQUESTION : MB_ICONWARNING;
}

const char* MessageBoxIconName(UINT type) {
    switch (EffectiveMessageBoxIcon(type)) {
        case MB_ICONERROR:
            return "error";
        case MB_ICONQUESTION:
            return "question";
        case MB_ICONINFORMATION:
            return "info";
        default:
            return "warning";
    }
}

const char* MessageBoxButtonsName(UINT type) {
    return IsYesNo(type) ? "yesno" : "ok";
}

const char* MessageBoxAnswerName(int answer) {
    switch (answer) {
        case IDYES:
            return "yes";
        case IDNO:
            return "no";
        default:
            return "ok";
    }
}

CString FormatMessageBoxRecord(const CString& caption, const CString& text, UINT type, int answer) {
    CString escaped;
    for (wchar_t c : text) {
        switch (c) {
            // The backslash is escaped too, so that a typed backslash followed by n stays distinct
            // from a line feed.
            case L'\\':
                escaped += L"\\\\";
                break;
            case L'\n':
                escaped += L"\\n";
                break;
            case L'\r':
                escaped += L"\\r";
                break;
            case L'\t':
                escaped += L"\\t";
                break;
            default:
                escaped += c;
        }
    }
    CString line;
    // %hs takes the narrow strings of the name functions inside a wide format.
    line.Format(L"%s\t%hs\t%hs\t%s\t%hs", caption.c_str(), MessageBoxIconName(type),
                MessageBoxButtonsName(type), escaped.c_str(), MessageBoxAnswerName(answer));
    return line;
}

int ShowMessageBoxFor(CWnd* owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    MessageBoxRequest request;
    request.caption = caption ? CString(caption) : CString(AfxGetAppName());
    request.text = text ? CString(text) : CString();
    request.type = type;
    request.presetAnswer = PresetAnswer(type);
    if (const char* delay = std::getenv("QM_MESSAGEBOX_DELAY_MS")) {
        char* end = nullptr;
        const unsigned long ms = std::strtoul(delay, &end, 10);
        // Only a whole number up to 60000 is taken: "250" is used, while empty text, "50ms" and
        // 70000 leave the default of 100.
        if (end != delay && *end == '\0' && ms <= 60000) request.answerDelayMs = ms;
    }

    UiBackend* backend = UiBackend::Current();
    int answer = DefaultAnswer(type);
    if (backend->IsUiThread()) {
        answer = backend->ShowMessageBox(owner && owner->m_hWnd ? owner : nullptr, request);
    } else {
        // Capturing locals by reference relies on RunOnUiThread returning only after the task has
        // run. The owner is dropped on this path.
        RunOnUiThread([&] { answer = UiBackend::Current()->ShowMessageBox(nullptr, request); });
    }
    AppendRecord(request.caption, request.text, type, answer);
    return answer;
}

int AfxMessageBox(LPCWSTR text, UINT type) {
    CWnd* owner = nullptr;
    if (UiBackend::Current()->IsUiThread()) {
        if (CWinApp* app = AfxGetApp()) owner = app->m_pMainWnd;
    }
    return ShowMessageBoxFor(owner, text, nullptr, type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    CWnd* wnd = nullptr;
    // The handle is looked up only on the UI thread; elsewhere the box goes without an owner.
    if (owner && UiBackend::Current()->IsUiThread()) wnd = CWnd::FromHandle(owner);
    return ShowMessageBoxFor(wnd, text, caption, type);
}
