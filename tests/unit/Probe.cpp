// qm_probe: a small program the tests start as a real separate process, to act as "another
// program" (holding a file open) or to call a utility from a process with a chosen name and
// parent. Prints its answer on stdout.
//   qm_probe hold <file> <exclusive|denywrite|read|write>  holds the file open until stdin closes
//   qm_probe isparent <name>                               prints 1 or 0
//   qm_probe orphan-isparent <name> <parent pid>           waits to be orphaned, then as isparent
//   qm_probe killprocess <name>                            prints 1 or 0
//   qm_probe version                                       prints the product version
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/file/File.h"
#include "platform/text/Ansi.h"
#include "util/FileUtil.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    CString arg = argc > 2 ? NativeToPath(argv[2]) : CString();
    if (cmd == "hold" && argc == 4) {
        std::string mode = argv[3];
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
        char c;
        while (read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    if (cmd == "isparent") {
        std::cout << (IsParentProcess(arg) ? 1 : 0) << std::endl;
        return 0;
    }
    if (cmd == "orphan-isparent" && argc == 4) {
        pid_t original = static_cast<pid_t>(std::atoi(argv[3]));
        for (int i = 0; i < 500 && getppid() == original; ++i) usleep(10000);
        std::cout << (IsParentProcess(arg) ? 1 : 0) << std::endl;
        return 0;
    }
    if (cmd == "killprocess") {
        std::cout << (KillProcess(arg) ? 1 : 0) << std::endl;
        return 0;
    }
    if (cmd == "version") {
        std::cout << ToUtf8(GetProductVersion()) << std::endl;
        return 0;
    }
    return 2;
}
