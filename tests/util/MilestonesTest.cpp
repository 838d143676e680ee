#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "platform/env/Env.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/TempDir.h"
#include "util/Milestones.h"

namespace {

class FixedClock : public EnvWrapper {
  public:
    FixedClock() : EnvWrapper(Env::Default()) {}
    DWORD GetTickCount() override { return m_now; }
    DWORD m_now = 0;
};

TEST(Milestones, NothingIsWrittenUnlessAsked) {
    qmtest::TempCwd dir;
    qmtest::ScopedEnvVar unset(kMilestonesVariable, std::nullopt);
    MarkProcessStart();
    MarkMilestone(milestone::kWindowShown);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// One line per name, "<ms> <name>", the first moment only, the clock's raw value (also next to
// its wrap); an existing file is appended to, never emptied.
TEST(Milestones, EachNameOnceWithTheClockValue) {
    qmtest::TempCwd dir;
    std::string file = (dir.Path() / "milestones").string();
    qmtest::WriteFile(file, "7 earlier\n");
    qmtest::ScopedEnvVar set(kMilestonesVariable, file);
    FixedClock clock;
    ScopedEnv scoped(&clock);
    clock.m_now = 4294967290u;
    MarkMilestone(milestone::kWindowShown);
    clock.m_now = 5;
    MarkMilestone(milestone::kGateAsked);
    clock.m_now = 9;
    MarkMilestone(milestone::kWindowShown);
    MarkMilestone(milestone::kGateAsked);
    MarkMilestone(milestone::kGatePageLoaded);
    EXPECT_EQ(qmtest::ReadFile(file),
              "7 earlier\n4294967290 window-shown\n5 gate-asked\n9 gate-page-loaded\n");
}

// The process's start comes from the system, on the clock the other milestones use: before
// now, and not by more than this test program could have been running.
TEST(Milestones, ProcessStartIsTheProcesssOwnStartOnTheSameClock) {
    qmtest::TempCwd dir;
    std::string file = (dir.Path() / "milestones").string();
    qmtest::ScopedEnvVar set(kMilestonesVariable, file);
    MarkProcessStart();
    MarkProcessStart();
    DWORD now = Env::Current()->GetTickCount();
    std::istringstream lines(qmtest::ReadFile(file));
    unsigned long long start = 0;
    std::string name, rest;
    ASSERT_TRUE(lines >> start >> name);
    EXPECT_EQ(name, "process-start");
    EXPECT_FALSE(lines >> rest) << "a second line: " << rest;
    DWORD age = now - static_cast<DWORD>(start);
    EXPECT_LT(age, 3600u * 1000u) << "start " << start << ", now " << now;
}

}  // namespace
