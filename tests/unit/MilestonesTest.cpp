#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "TestDir.h"
#include "platform/env/Env.h"
#include "util/Milestones.h"

namespace {

// Sets QM_MILESTONES (or clears it) for one test and restores it afterwards.
class MilestonesVariable {
  public:
    explicit MilestonesVariable(std::optional<std::string> value) {
        if (const char* old = std::getenv(kMilestonesVariable)) m_old = old;
        if (value)
            setenv(kMilestonesVariable, value->c_str(), 1);
        else
            unsetenv(kMilestonesVariable);
    }
    ~MilestonesVariable() {
        if (m_old)
            setenv(kMilestonesVariable, m_old->c_str(), 1);
        else
            unsetenv(kMilestonesVariable);
    }

  private:
    std::optional<std::string> m_old;
};

class FixedClock : public EnvWrapper {
  public:
    FixedClock() : EnvWrapper(PosixEnv()) {}
    DWORD GetTickCount() override { return now; }
    DWORD now = 0;
};

TEST(Milestones, NothingIsWrittenUnlessAsked) {
    TestDir dir;
    MilestonesVariable unset(std::nullopt);
    MarkProcessStart();
    MarkMilestone(milestone::kWindowShown);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// One line per name, "<ms> <name>", the first moment only, the clock's raw value (also next to
// its wrap); an existing file is appended to, never emptied.
TEST(Milestones, EachNameOnceWithTheClockValue) {
    TestDir dir;
    std::string file = (dir.path() / "milestones").string();
    TestDir::Write(file, "7 earlier\n");
    MilestonesVariable set(file);
    FixedClock clock;
    ScopedEnv scoped(&clock);
    clock.now = 4294967290u;
    MarkMilestone(milestone::kWindowShown);
    clock.now = 5;
    MarkMilestone(milestone::kGateAsked);
    clock.now = 9;
    MarkMilestone(milestone::kWindowShown);
    MarkMilestone(milestone::kGateAsked);
    MarkMilestone(milestone::kGatePageLoaded);
    EXPECT_EQ(TestDir::Read(file),
              "7 earlier\n4294967290 window-shown\n5 gate-asked\n9 gate-page-loaded\n");
}

// The process's start comes from the system, on the clock the other milestones use: before
// now, and not by more than this test program could have been running.
TEST(Milestones, ProcessStartIsTheProcesssOwnStartOnTheSameClock) {
    TestDir dir;
    std::string file = (dir.path() / "milestones").string();
    MilestonesVariable set(file);
    MarkProcessStart();
    MarkProcessStart();
    DWORD now = Env::Current()->GetTickCount();
    std::istringstream lines(TestDir::Read(file));
    unsigned long long start = 0;
    std::string name, rest;
    ASSERT_TRUE(lines >> start >> name);
    EXPECT_EQ(name, "process-start");
    EXPECT_FALSE(lines >> rest) << "a second line: " << rest;
    DWORD age = now - static_cast<DWORD>(start);
    EXPECT_LT(age, 3600u * 1000u) << "start " << start << ", now " << now;
}

}  // namespace
