// The per-user settings store on Windows: the current user's registry hive.
#include "platform/env/UserSettings.h"

#include "platform/text/WindowsApi.h"

namespace {

// Keeps nothing between calls: a write opens and closes its own key handle and a read holds none,
// so one instance can serve several threads.
class RegistrySettings final : public UserSettings {
  public:
    bool WriteNumber(const CString& keyPath, const CString& name, std::uint32_t value) override {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        const DWORD number = value;
        // The status is held back until the key is closed, so a failed write does not leak the
        // handle.
        const LSTATUS status =
            ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof(number));
        ::RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }

    std::optional<std::uint32_t> ReadNumber(const CString& keyPath, const CString& name) override {
        DWORD number = 0;
        // Goes in as the room in number and comes back as the bytes stored.
        DWORD size = sizeof(number);
        if (::RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), RRF_RT_REG_DWORD,
                           nullptr, &number, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return number;
    }
};

}  // namespace

UserSettings* UserSettings::Default() {
    // Made on the first call and kept until the program ends.
    static RegistrySettings settings;
    return &settings;
}
