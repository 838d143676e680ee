#include "platform/steam/SimSettings.h"

#include <cstdlib>
#include <limits>

#include "platform/steam/SteamTrace.h"

namespace steamsim {
namespace {

// Fixed so that runs are repeatable; it holds a zero byte and bytes below 0x10, whose hexadecimal
// text needs its leading zero.
constexpr unsigned char kDefaultTicket[] = {0x14, 0x00, 0x00, 0x00, 0x0a, 0x0b, 0x0c,
                                            0x0d, 0x5e, 0x7f, 0x80, 0x9a, 0xab, 0xcd,
                                            0xef, 0x01, 0x02, 0x03, 0x04, 0xff};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* ReadSetting(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool SwitchOn(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && value[0] == '1' && value[1] == '\0';
}

std::optional<std::uint64_t> ParseDecimal(const char* text, std::uint64_t max) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(*text - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> ReadAppId() {
    const char* text = ReadSetting("SteamAppId");
    if (text == nullptr) return std::nullopt;
    const auto value = ParseDecimal(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) {
        Warn("SteamAppId is not a decimal 32-bit number");
        return std::nullopt;
    }
    if (*value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint64_t> ReadSteamId() {
    const char* text = ReadSetting("QM_STEAM_ID");
    if (text == nullptr) return kDefaultSteamId;
    const auto value = ParseDecimal(text, std::numeric_limits<std::uint64_t>::max());
    if (!value) Warn("QM_STEAM_ID is not a decimal 64-bit number");
    return value;
}

TicketStatus ReadTicket(unsigned char* out, std::size_t capacity, std::size_t* length) {
    *length = 0;
    if (SwitchOn("QM_STEAM_TICKET_EMPTY")) return TicketStatus::kOk;

    const char* hex = ReadSetting("QM_STEAM_TICKET_HEX");
    if (hex == nullptr) {
        if (sizeof(kDefaultTicket) > capacity) return TicketStatus::kTooLong;
        for (std::size_t i = 0; i < sizeof(kDefaultTicket); ++i) out[i] = kDefaultTicket[i];
        *length = sizeof(kDefaultTicket);
        return TicketStatus::kOk;
    }

    // Checked in full before anything is written, so a bad setting leaves the buffer untouched.
    std::size_t digits = 0;
    for (; hex[digits] != '\0'; ++digits) {
        if (HexDigit(hex[digits]) < 0) {
            Warn("QM_STEAM_TICKET_HEX holds a character that is not a hexadecimal digit");
            return TicketStatus::kMalformed;
        }
    }
    if (digits % 2 != 0) {
        Warn("QM_STEAM_TICKET_HEX has an odd number of digits");
        return TicketStatus::kMalformed;
    }
    if (digits / 2 > capacity) return TicketStatus::kTooLong;
    for (std::size_t i = 0; i < digits / 2; ++i) {
        out[i] = static_cast<unsigned char>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    }
    *length = digits / 2;
    return TicketStatus::kOk;
}

}  // namespace steamsim
