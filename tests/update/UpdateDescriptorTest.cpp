// The progress total taken from the descriptor's size line: read as the C library reads an
// integer, and held at the counter's bounds instead of wrapping round.
#include <gtest/gtest.h>

#include <climits>

#include "update/LauncherSignature.h"
#include "update/UpdateDescriptor.h"

namespace {

TEST(UpdateTotalBytes, SizeLinePlusWhatFollowsTheExecutableWithoutWrapping) {
    const int extra = UpdateDescriptorBytes();
    struct Case {
        const wchar_t* line;
        long long total;
    };
    const Case cases[] = {
        {L"900", 900 + extra},
        {L"  +900k", 900 + extra},
        {L"abc", extra},
        {L"", extra},
        {L"-5", -5 + extra},
        {L"2147483647", INT_MAX},
        {L"99999999999999999999999", INT_MAX},
        {L"-2147483648", static_cast<long long>(INT_MIN) + extra},
        {L"-99999999999999999999999", static_cast<long long>(INT_MIN) + extra},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateTotalBytes(c.line), c.total) << c.line;
}

}  // namespace
