// UserSettings: the system's per-user settings store (the registry under HKEY_CURRENT_USER on
// Windows), for the few values the program sets for its own process. A seam of the Seam<T>
// shape: the default is the system's store on Windows; elsewhere there is none, and every write
// and read fails.
//
// Contract: key paths are relative to the user's root, with "\\" between their parts. A write
// creates the key as needed and replaces a value already there; a read gives nothing for a
// missing key, a missing value or a value that is not a 32-bit number. Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/env/Seam.h"
#include "platform/text/CString.h"

class UserSettings : public Seam<UserSettings> {
  public:
    virtual ~UserSettings() = default;
    static UserSettings* Default();

    virtual bool WriteNumber(const CString& keyPath, const CString& name, std::uint32_t value) = 0;
    virtual std::optional<std::uint32_t> ReadNumber(const CString& keyPath,
                                                    const CString& name) = 0;
};

using ScopedUserSettings = Scoped<UserSettings>;
