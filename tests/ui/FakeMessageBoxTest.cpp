// Message boxes on the display-free backend: caption, icon and button rules, owners, the answer
// mode and its record, and the worker-thread rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "UiTestSupport.h"
#include "platform/text/Ansi.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WorkerThread.h"
#include "platform/ui/fake/FakeUiBackend.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/TempDir.h"

namespace {

// Runs each test on its own fake backend, so queued answers and recorded boxes do not carry over.
// The backend is declared before the scope that points to it.
class FakeMessageBoxTest : public ::testing::Test {
  protected:
    FakeUiBackend m_fake;
    ScopedUiBackend m_scope{&m_fake};
    HangGuard m_guard{"fake message box test"};
};

// Needs no backend, as both functions work from the type flags alone.
TEST(MessageBoxRules, IconButtonsAndDefaultAnswer) {
    struct Case {
        UINT type;
        const char* icon;
        const char* buttons;
    };
    // Buttons and icon are separate bits of the type. When no icon bit is set, the icon follows
    // from the buttons: warning for OK, question for Yes/No.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, "error", "ok"},
        {MB_YESNO | MB_ICONQUESTION, "question", "yesno"},
        {MB_OK | MB_ICONINFORMATION, "info", "ok"},
        {MB_OK | MB_ICONWARNING, "warning", "ok"},
        {MB_OK, "warning", "ok"},  // no icon named: the default for an OK box
        {MB_YESNO, "question", "yesno"},
        {MB_YESNO | MB_ICONERROR, "error", "yesno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(MessageBoxIconName(c.type), c.icon);
        EXPECT_STREQ(MessageBoxButtonsName(c.type), c.buttons);
    }
}

TEST(MessageBoxRules, RecordEscapesTheTextAndKeepsOneLine) {
    // The fields are caption, icon, buttons, text and answer, parted by tabs. Tabs and line ends
    // inside the text must be escaped or they would split the record, and the backslash is escaped
    // too so that a literal one stays distinguishable.
    CString line =
        FormatMessageBoxRecord(L"QMSteamLauncher", L"a\nb\tc\\d\r", MB_OK | MB_ICONERROR, IDOK);
    EXPECT_EQ(ToUtf8(line), "QMSteamLauncher\terror\tok\ta\\nb\\tc\\\\d\\r\tok");
}

TEST(AppName, IsTheExecutableNameWithoutExtension) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    };
    // Only the last extension goes, so archive.tar.gz keeps ".tar", and a dot in a directory name
    // does not count.
    const Case cases[] = {
        {L"/opt/game/QMSteamLauncher.exe", L"QMSteamLauncher"},
        {L"/tmp/copy/Renamed.exe", L"Renamed"},
        {L"/usr/bin/ui_fake_tests", L"ui_fake_tests"},
        {L"/a.b/noext", L"noext"},
        {L"/x/archive.tar.gz", L"archive.tar"},
    };
    for (const Case& c : cases) EXPECT_EQ(AppNameFromModulePath(c.path), CString(c.name));
}

TEST(CommandLine, ArgumentsAfterTheProgramName) {
    char prog[] = "QMSteamLauncher.exe";
    char a[] = "-silent";
    char b[] = "two words";
    // Repeats the program name as a last argument: only the first entry is skipped, not every one
    // that looks like it.
    char marker[] = "QMSteamLauncher.exe";
    char* none[] = {prog};
    char* some[] = {prog, a, b, marker};
    EXPECT_EQ(JoinCommandLine(1, none), CString(L""));
    // Quotes are added just for the argument with a space in it.
    EXPECT_EQ(JoinCommandLine(4, some), CString(L"-silent \"two words\" QMSteamLauncher.exe"));
}

TEST(CommandLine, TailOfAWholeCommandLine) {
    struct Case {
        const wchar_t* line;
        const wchar_t* tail;
    };
    // Blanks between the name and the tail are dropped, but those inside the tail stay, as the
    // double space before x shows. A name whose quote is not closed takes up the whole line and
    // leaves an empty tail.
    const Case cases[] = {
        {L"QMSteamLauncher.exe -silent", L"-silent"},
        {L"\"C:\\Program Files\\QM\\QMSteamLauncher.exe\" \"two words\"  x", L"\"two words\"  x"},
        {L"\"C:\\a b\\c.exe\"-silent", L"-silent"},  // the name ends at its closing quote
        {L"prog.exe \t  -a", L"-a"},
        {L"prog.exe", L""},
        {L"\"unterminated name", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandLineTail(c.line), CString(c.tail)) << c.line;
}

TEST_F(FakeMessageBoxTest, CaptionOwnerAndScriptedAnswers) {
    // Only the first box uses this answer. The later ones get the defaults, OK or Yes.
    m_fake.QueueAnswers({IDNO});
    CWinApp app;  // no name of its own: the executable's name is used
    CDialog main;
    main.SetTemplate(DialogTemplate{L"Main", 100, 100, false, false, {}});
    ASSERT_TRUE(main.Create(0));
    // AfxMessageBox takes its owner from here, while MessageBoxW uses the handle it is given.
    app.m_pMainWnd = &main;

    EXPECT_EQ(AfxMessageBox(L"Exit Launcher?", MB_YESNO | MB_ICONQUESTION), IDNO);
    // A null caption falls back to the application name, as AfxMessageBox does.
    EXPECT_EQ(main.MessageBox(L"Failed", nullptr, MB_ICONERROR), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, L"Own caption", L"Other", MB_YESNO), IDYES);
    // Cleared so that the next box has no owner to find.
    app.m_pMainWnd = nullptr;
    EXPECT_EQ(AfxMessageBox(L"No window"), IDOK);

    auto boxes = m_fake.Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    // This is the file name of the test program, so renaming that program changes the expected
    // captions here and in the records below.
    EXPECT_EQ(boxes[0].caption, CString(L"ui_fake_tests"));
    EXPECT_EQ(boxes[1].caption, CString(L"ui_fake_tests"));
    EXPECT_EQ(boxes[2].caption, CString(L"Other"));
    EXPECT_TRUE(boxes[0].hadOwner);
    EXPECT_TRUE(boxes[1].hadOwner);
    EXPECT_FALSE(boxes[2].hadOwner);
    EXPECT_FALSE(boxes[3].hadOwner);
    main.DestroyWindow();
}

TEST_F(FakeMessageBoxTest, AnswerModeTakesTheListInOrderAndRecordsEachBox) {
    qmtest::TempDir dir{"qm-boxes-"};
    std::string log = dir / "boxes.txt";
    qmtest::ScopedEnvVar mode("QM_MESSAGEBOX", "auto");
    qmtest::ScopedEnvVar answers("QM_MESSAGEBOX_ANSWERS", "no,yes,bogus");
    qmtest::ScopedEnvVar logEnv("QM_MESSAGEBOX_LOG", log);
    // Called after the variables are set, so that the answers start from this list.
    ResetMessageBoxAnswers();

    EXPECT_EQ(AfxMessageBox(L"First?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(AfxMessageBox(L"Second?", MB_YESNO), IDYES);
    EXPECT_EQ(AfxMessageBox(L"Third?", MB_YESNO), IDYES);  // names no button: the default
    EXPECT_EQ(AfxMessageBox(L"Line one\nline two", MB_ICONERROR), IDOK);  // list used up

    // One line per box in the order shown, with the answer actually given at the end; the line
    // break of the last text is escaped.
    std::vector<std::string> expected = {
        "ui_fake_tests\tquestion\tyesno\tFirst?\tno",
        "ui_fake_tests\tquestion\tyesno\tSecond?\tyes",
        "ui_fake_tests\tquestion\tyesno\tThird?\tyes",
        "ui_fake_tests\terror\tok\tLine one\\nline two\tok",
    };
    EXPECT_EQ(qmtest::ReadLines(log), expected);
}

// A worker's box while the UI thread waits for that worker: the wait serves the box, holds
// posted messages back until it is over, and ends when the worker has.
TEST_F(FakeMessageBoxTest, WorkerBoxWhileTheUiThreadWaitsForTheWorker) {
    CWinApp app;
    CDialog main;
    main.SetTemplate(DialogTemplate{L"Main", 100, 100, false, false, {}});
    ASSERT_TRUE(main.Create(0));
    app.m_pMainWnd = &main;
    m_fake.QueueAnswers({IDNO});

    std::atomic<int> answer{0};
    // Starts as true, the opposite of what is expected, so the check fails if the worker never
    // stores its value.
    std::atomic<bool> workerWasOnUiThread{true};
    // Copied before the worker starts, so the thread posts to a handle and does not read the
    // dialog object.
    HWND hwnd = main.m_hWnd;
    // Declared after the variables its function captures by reference, so it is destroyed before
    // them.
    CWorkerThread worker;
    ASSERT_TRUE(worker.Start([&] {
        workerWasOnUiThread = m_fake.IsUiThread();
        PostMessage(hwnd, WM_CLOSE, 0, 0);  // held back during the wait
        answer = AfxMessageBox(L"Failed to run QMSteamLauncher.exe", MB_YESNO | MB_ICONERROR);
    }));
    // This wait has to serve the box as well. If it only blocked, the worker would wait for its
    // answer and the two would hold each other up.
    EXPECT_TRUE(WaitForThread(worker));
    EXPECT_FALSE(workerWasOnUiThread);
    EXPECT_EQ(answer, IDNO);
    ASSERT_EQ(m_fake.Boxes().size(), 1u);
    EXPECT_FALSE(m_fake.Boxes()[0].hadOwner);  // a worker's box never has an owner
    EXPECT_NE(main.m_nModalResult, IDCANCEL);  // the held close has not run yet

    m_fake.RunPending();  // now it does: the default close cancels the dialog
    EXPECT_EQ(main.m_nModalResult, IDCANCEL);
    EXPECT_FALSE(WaitForThread(worker));  // nothing left to wait for
    // The application must not keep pointing to a window that is about to be destroyed.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

TEST_F(FakeMessageBoxTest, ManyWorkerBoxesInARow) {
    // Atomic because the worker adds to it while this thread reads it later.
    std::atomic<int> yes{0};
    CWorkerThread worker;
    ASSERT_TRUE(worker.Start([&] {
        // No answers are queued, so each box takes the Yes default and adds 1. A box lost or
        // answered twice would show in one of the two counts below.
        for (int i = 0; i < 20; ++i) yes += AfxMessageBox(L"Again?", MB_YESNO) == IDYES;
    }));
    EXPECT_TRUE(WaitForThread(worker));
    EXPECT_EQ(yes, 20);
    EXPECT_EQ(m_fake.Boxes().size(), 20u);
}

}  // namespace
