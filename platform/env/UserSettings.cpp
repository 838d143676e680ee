/*
 * Supplies the store that UserSettings::Current() falls back on when no other is installed: the
 * registry on Windows, elsewhere a store that refuses writes and finds nothing. The preprocessor
 * picks one class, and Default() hands out its single instance.
 */
#include "platform/env/UserSettings.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#endif

namespace {

#ifdef _WIN32
class RegistrySettings final : public UserSettings {
  public:
    bool WriteNumber(const CString& keyPath, const CString& name, std::uint32_t value) override {
        HKEY key = nullptr;
        // Opens the key when it exists already and otherwise makes it, missing parent keys
        // included.
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        const DWORD number = value;
        const LSTATUS status =
            ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof(number));
        ::RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }

    std::optional<std::uint32_t> ReadNumber(const CString& keyPath, const CString& name) override {
        DWORD number = 0;
        DWORD size = sizeof(number);
        // The type filter makes the call fail for a value that is not a REG_DWORD, so a string
        // under this name reads as nullopt.
        if (::RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), RRF_RT_REG_DWORD,
                           nullptr, &number, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return number;
    }
};
#else
class NoSettings final : public UserSettings {
  public:
    bool WriteNumber(const CString&, const CString&, std::uint32_t) override { return false; }
    std::optional<std::uint32_t> ReadNumber(const CString&, const CString&) override {
        return std::nullopt;
    }
};
#endif

}  // namespace

UserSettings* UserSettings::Default() {
#ifdef _WIN32
    static RegistrySettings settings;
#else
    static NoSettings settings;
#endif
    return &settings;
}
