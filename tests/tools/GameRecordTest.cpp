// The game launcher's record read back: anything not in its form is refused.
#include <gtest/gtest.h>

#include "GameRecord.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

TEST(GameRecordFile, RejectsTextNotInTheRecordForm) {
    qmtest::TempDir dir;
    for (const char* text : {"", "cwd=/\ntime=1\n", "cwd=/\ntime=1\nargc=2\narg=a\n",
                             "cwd=/\ntime=x\nargc=0\n", "time=1\ncwd=/\nargc=0\n"}) {
        qmtest::WriteFile(dir / "r", text);
        qmtools::GameRecord read;
        EXPECT_FALSE(qmtools::ReadGameRecord(dir / "r", read)) << text;
    }
}

}  // namespace
