// The control's document mode under Wine: the per-user setting is written for the executable's
// name and read back straight from the registry, also over a value already there.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/browser/DocumentMode.h"
#include "platform/text/WindowsApi.h"

namespace {

// Runs RequestNewestDocumentMode over different earlier values and checks the stored result with a
// direct registry read, so the function's own success answer is not the sole evidence. A missing
// value, or one that is not a DWORD, reads as nullopt.
std::optional<DWORD> StoredMode(const std::wstring& name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name.c_str(), RRF_RT_REG_DWORD,
                       nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

TEST(DocumentMode, NewestModeIsStoredForTheExecutableNameWhateverWasThere) {
    // The process id keeps parallel runs apart and away from any real program's entry.
    const std::wstring name =
        L"qm-document-mode-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    struct Case {
        const char* what;
        std::optional<DWORD> before;
    };
    for (const Case& c : {Case{"absent", std::nullopt}, Case{"already newest", 11001u},
                          Case{"an older mode", 7000u}, Case{"zero", 0u}}) {
        SCOPED_TRACE(c.what);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name.c_str());
        // The value was deleted just above, so "absent" starts with none, which differs from a
        // stored 0.
        if (c.before) {
            const DWORD value = *c.before;
            ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name.c_str(),
                                        REG_DWORD, &value, sizeof(value)),
                      ERROR_SUCCESS);
        }
        EXPECT_TRUE(RequestNewestDocumentMode(name));
        EXPECT_EQ(StoredMode(name), std::optional<DWORD>(11001));
    }
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name.c_str());
    // In the registry an empty value name means the key's default value, so it must be refused.
    EXPECT_FALSE(RequestNewestDocumentMode(L""));
}

}  // namespace
