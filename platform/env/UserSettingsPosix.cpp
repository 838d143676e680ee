// The per-user settings store where the system has none: nothing is kept, nothing is found.
#include "platform/env/UserSettings.h"

namespace {

class NoSettings final : public UserSettings {
  public:
    bool WriteNumber(const CString&, const CString&, std::uint32_t) override { return false; }
    std::optional<std::uint32_t> ReadNumber(const CString&, const CString&) override {
        return std::nullopt;
    }
};

}  // namespace

UserSettings* UserSettings::Default() {
    static NoSettings settings;
    return &settings;
}
