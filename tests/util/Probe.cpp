// qm_probe: a small program the tests start as a real separate process, to act as "another
// program" (holding a file open) or to call a utility from a process with a chosen name and
// parent. Prints its answer on stdout.
//   qm_probe hold <file> <exclusive|denywrite|read|write>  holds the file open until stdin closes
//   qm_probe wait                                          runs until stdin closes
//   qm_probe isparent <name>                               prints 1 or 0
//   qm_probe orphan-isparent <name> <parent pid>           waits to be orphaned, then as isparent
//                                                          (Linux)
//   qm_probe spawn <args...>                               runs itself with <args...> as its
//                                                          child and prints the child's output
//   qm_probe args <file> <args...>                         writes each argument, NUL-ended, to
//                                                          <file> (UTF-8)
//   qm_probe killprocess <name>                            prints 1 or 0
//   qm_probe version                                       prints the product version
//   qm_probe exit <code>                                   ends at once with <code>
//   qm_probe crash                                         ends by an invalid memory access
//   qm_probe sleep                                         sleeps a minute, then ends with 0
//   qm_probe modulepath                                    prints its module path, its module
//                                                          folder and the install folder's
//                                                          QMSteamLauncher.cfg, a line each
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/text/Ansi.h"
#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#endif
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "util/FileUtil.h"

namespace {

void WaitForStdinEnd() {
    while (std::cin.get() != std::char_traits<char>::eof()) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = ProgramArgumentsUtf8(argc, argv);
    if (args.size() < 2) return 2;
    const std::string& cmd = args[1];
    CString arg = args.size() > 2 ? NativeToPath(args[2]) : CString();
    if (cmd == "hold" && args.size() == 4) {
        const std::string& mode = args[3];
        UINT flags = mode == "exclusive"   ? CFile::modeRead | CFile::shareExclusive
                     : mode == "denywrite" ? CFile::modeRead | CFile::shareDenyWrite
                     : mode == "write"     ? CFile::modeWrite | CFile::shareDenyNone
                                           : CFile::modeRead | CFile::shareDenyNone;
        CFile file;
        if (!file.Open(arg, flags)) {
            std::cout << "failed" << std::endl;
            return 1;
        }
        std::cout << "holding" << std::endl;
        WaitForStdinEnd();
        return 0;
    }
    if (cmd == "exit" && args.size() == 3) return std::atoi(args[2].c_str());
    if (cmd == "crash") {
        // A fault the system ends the program for, also in a sanitizer's build (whose handlers
        // would otherwise turn it into an exit with a code).
#ifdef _WIN32
        ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
#endif
        return 0;
    }
    if (cmd == "sleep") {
        Env::Current()->Sleep(60000);
        return 0;
    }
    if (cmd == "wait") {
        std::cout << "running" << std::endl;
        WaitForStdinEnd();
        return 0;
    }
    if (cmd == "isparent") {
        std::cout << (IsParentProcess(arg) ? 1 : 0) << std::endl;
        return 0;
    }
#ifndef _WIN32
    if (cmd == "orphan-isparent" && args.size() == 4) {
        pid_t original = static_cast<pid_t>(std::atoi(args[3].c_str()));
        for (int i = 0; i < 500 && getppid() == original; ++i) usleep(10000);
        std::cout << (IsParentProcess(arg) ? 1 : 0) << std::endl;
        return 0;
    }
#endif
    if (cmd == "spawn") {
        std::vector<std::string> childArgs = {PathToNative(Env::Current()->GetModuleFileName(0))};
        childArgs.insert(childArgs.end(), args.begin() + 2, args.end());
        qmtest::ChildProcess child(qmtest::SpawnOptions(childArgs).CaptureStdout());
        std::cout << child.ReadAll() << std::flush;
        child.Wait();
        return 0;
    }
    if (cmd == "args" && args.size() >= 3) {
        std::string bytes;
        for (size_t i = 3; i < args.size(); ++i) bytes += args[i] + '\0';
        return qmtest::WriteFile(qmtest::PathOf(args[2]), bytes) ? 0 : 1;
    }
    if (cmd == "killprocess") {
        std::cout << (KillProcess(arg) ? 1 : 0) << std::endl;
        return 0;
    }
    if (cmd == "modulepath") {
        CString path, folder;
        GetModulePath(path);
        GetModuleFolder(folder);
        std::cout << PathToNative(path) << '\n'
                  << PathToNative(folder) << '\n'
                  << PathToNative(PathInInstallFolder(L"QMSteamLauncher.cfg")) << std::endl;
        return 0;
    }
    if (cmd == "version") {
        std::cout << ToUtf8(GetProductVersion()) << std::endl;
        return 0;
    }
    return 2;
}
