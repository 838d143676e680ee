/*
 * Turns a comma-separated list of hexadecimal keys into raw bytes, and writes such keys into the
 * trust record inside an already built executable. ParseTrustList does the first half and touches
 * no file; what it returns has the form StampTrustRecord takes. StampTrustRecord leaves the file
 * to StampSection and only edits the bytes it is handed: it copies them into a TrustRecord,
 * changes that and copies it back.
 */
#include "tools/stampversion/TrustStamp.h"

#include <cstring>

#include "platform/version/SectionStamp.h"
#include "update/TrustRecord.h"

namespace stamp {

// Each piece must have exactly two digits per key byte, so an empty text or a trailing comma
// fails. On false, rawKeys may hold the keys read so far.
bool ParseTrustList(const std::string& text, std::vector<std::string>* rawKeys) {
    rawKeys->clear();
    std::size_t at = 0;
    while (true) {
        std::size_t end = text.find(',', at);
        std::string hex = text.substr(at, end == std::string::npos ? end : end - at);
        if (hex.size() != 2 * ed25519::kPublicKeyBytes) return false;
        std::string raw;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            unsigned value = 0;
            for (char c : {hex[i], hex[i + 1]}) {
                int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                   : -1;
                if (digit < 0) return false;
                // High digit first: "a3" gives 10, then 10 * 16 + 3 = 163.
                value = value * 16 + static_cast<unsigned>(digit);
            }
            raw += static_cast<char>(value);
        }
        rawKeys->push_back(raw);
        if (rawKeys->size() > kMaxTrustedKeys) return false;
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

bool StampTrustRecord(const std::string& path, const std::vector<std::string>& rawKeys,
                      std::string* why) {
    if (rawKeys.empty() || rawKeys.size() > kMaxTrustedKeys) {
        *why = "a launcher trusts 1 to " + std::to_string(kMaxTrustedKeys) + " keys";
        return false;
    }
    return StampSection(
        path, kTrustSection,
        [&](std::string& bytes, std::string* reason) {
            TrustRecord record{};
            if (bytes.size() < sizeof record) {
                *reason = "the trust record of " + path + " is too short";
                return false;
            }
            std::memcpy(&record, bytes.data(), sizeof record);
            if (std::memcmp(record.magic, kTrustMagic, sizeof kTrustMagic) != 0) {
                *reason = "the trust record of " + path + " is not readable";
                return false;
            }
            // Cleared first, so going from three keys to one leaves no old key in the second and
            // third slot.
            std::memset(record.keys, 0, sizeof record.keys);
            for (std::size_t i = 0; i < rawKeys.size(); ++i) {
                // Checked before the copy, which reads a fixed number of bytes. A failure here
                // leaves the section's bytes untouched, as only the local record has changed.
                if (rawKeys[i].size() != ed25519::kPublicKeyBytes) {
                    *reason = "a key is not " + std::to_string(ed25519::kPublicKeyBytes) + " bytes";
                    return false;
                }
                std::memcpy(record.keys[i], rawKeys[i].data(), ed25519::kPublicKeyBytes);
            }
            record.keyCount = static_cast<std::uint32_t>(rawKeys.size());
            record.unsignedUpdates = 0;
            std::memcpy(bytes.data(), &record, sizeof record);
            return true;
        },
        why);
}

}  // namespace stamp
