// The replaceable platform pieces: one shape for all of them, and the window seam's default, which
// ends the process rather than let the program run without a window backend. (The calls that go
// through Env are tested with their own pieces: tests/process, FileReadsTest.cpp.)
#include <gtest/gtest.h>

#include "platform/env/Seam.h"
#include "platform/ui/UiBackend.h"

namespace {

struct Piece : Seam<Piece> {
    explicit Piece(int id) : id(id) {}
    static Piece* Default() {
        static Piece fallback(0);
        return &fallback;
    }
    int id;
};

TEST(Seam, ScopesNestAndRestoreTheDefault) {
    EXPECT_EQ(Piece::Current()->id, 0);
    EXPECT_FALSE(Piece::Installed());
    Piece outer(1), inner(2);
    {
        Scoped<Piece> a(&outer);
        EXPECT_EQ(Piece::Current()->id, 1);
        {
            Scoped<Piece> b(&inner);
            EXPECT_EQ(Piece::Current()->id, 2);
        }
        EXPECT_EQ(Piece::Current()->id, 1);
        EXPECT_TRUE(Piece::Installed());
    }
    EXPECT_EQ(Piece::Current()->id, 0);
    EXPECT_FALSE(Piece::Installed());
}

TEST(SeamDeathTest, WindowsWithoutABackendEndTheProcessWithAMessage) {
    EXPECT_DEATH(UiBackend::Current()->IsUiThread(),
                 "window platform used before a window backend was installed");
}

}  // namespace
