// The bounded GET's write callback on its own: how pieces are kept, where a NUL byte cuts, and
// where the bound ends the transfer. The transfers themselves run against servers in the
// account lookup's tests (tests/launcher_signin).
#include <gtest/gtest.h>

#include <string>

#include "platform/http/CurlBoundedGet.h"

namespace {

TEST(ReceiveBodyCallback, NullBufferAbortsTheTransfer) {
    char data[] = "abc";
    EXPECT_EQ(ReceiveBodyCallback(data, 1, 3, nullptr), 0u);
}

TEST(ReceiveBodyCallback, PiecesAppendAndNulCutsOnlyItsOwnPiece) {
    ReplyBuffer body;
    body.maxBytes = 64;
    char first[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(ReceiveBodyCallback(first, 2, 3, &body), 6u);  // size x count bytes
    char cut[] = {'g', 'h', '\0', 'i', 'j'};
    EXPECT_EQ(ReceiveBodyCallback(cut, 1, 5, &body), 5u);  // the whole piece counts as taken
    char last[] = {'k'};
    EXPECT_EQ(ReceiveBodyCallback(last, 1, 1, &body), 1u);
    EXPECT_EQ(body.bytes, "abcdefghk");
    EXPECT_EQ(ReceiveBodyCallback(last, 1, 0, &body), 0u);
    EXPECT_EQ(body.bytes, "abcdefghk");
    EXPECT_EQ(body.received, 12u);
}

TEST(ReceiveBodyCallback, PieceThatPassesTheBoundAbortsAndIsNotKept) {
    ReplyBuffer body;
    body.maxBytes = 64 * 1024;
    std::string nuls(body.maxBytes - 2, '\0');
    EXPECT_EQ(ReceiveBodyCallback(nuls.data(), 1, nuls.size(), &body), nuls.size());
    char two[] = {'a', 'b', 'c'};
    EXPECT_EQ(ReceiveBodyCallback(two, 1, 3, &body), 0u);
    EXPECT_EQ(body.bytes, "");
    EXPECT_EQ(ReceiveBodyCallback(two, 1, 2, &body), 2u);
    EXPECT_EQ(body.bytes, "ab");
    EXPECT_EQ(ReceiveBodyCallback(two, 1, 1, &body), 0u);
}

}  // namespace
