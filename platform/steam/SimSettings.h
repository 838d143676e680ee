// The simulator's settings, read from the environment at the moment a call needs them, so that a
// test may change them between calls. README.md in this folder lists them.
//
// Contract: nothing here allocates or locks (the crash guard may reach the library from a fault
// handler). Malformed values are reported with Warn() and never taken for a valid setting: the
// call then behaves as Steam does when it cannot give what was asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace steamsim {

// True when the variable is set to exactly "1".
bool SwitchOn(const char* name);

// Strict decimal: digits only, no sign or blanks, at most max.
std::optional<std::uint64_t> ParseDecimal(const char* text, std::uint64_t max);

// The application ID Steam gives a game it starts (SteamAppId); empty when it is missing, zero or
// not a decimal 32-bit number.
std::optional<std::uint32_t> ReadAppId();

// QM_STEAM_ID, or the default ID when unset; empty when malformed.
std::optional<std::uint64_t> ReadSteamId();
inline constexpr std::uint64_t kDefaultSteamId = 76561197960287930ull;

enum class TicketStatus {
    kOk,         // *length bytes were written to out
    kMalformed,  // QM_STEAM_TICKET_HEX is not an even number of hexadecimal digits
    kTooLong,    // the ticket does not fit in capacity; nothing was written
};

// The ticket bytes chosen by QM_STEAM_TICKET_EMPTY, QM_STEAM_TICKET_HEX or the default ticket.
TicketStatus ReadTicket(unsigned char* out, std::size_t capacity, std::size_t* length);

}  // namespace steamsim
