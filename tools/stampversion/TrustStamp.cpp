/*
 * Turns a comma-separated list of hexadecimal keys into raw key bytes, and writes such a list into
 * the trust record inside a built launcher. Both paths judge each key with the same check, so a
 * key that fails it reaches no record. The rewriting runs as a callback over the section's bytes
 * and works on a local copy, which goes back only after the last check has passed.
 */
#include "tools/stampversion/TrustStamp.h"

#include <cstring>
#include <optional>

#include "platform/version/SectionStamp.h"
#include "update/TrustRecord.h"

namespace stamp {

namespace {

// Why the raw key may not be trusted; empty when it may.
std::string KeyFaultOf(const std::string& raw) {
    if (raw.size() != ed25519::kPublicKeyBytes)
        return "a key is not " + std::to_string(ed25519::kPublicKeyBytes) + " bytes";
    ed25519::PublicKey key{};
    std::memcpy(key.data(), raw.data(), key.size());
    ed25519::KeyFault fault = ed25519::JudgePublicKey(key);
    if (fault == ed25519::KeyFault::kNone) return std::string();
    return "key " + ed25519::ToHex(key) + " is " + ed25519::KeyFaultText(fault);
}

}  // namespace

bool ParseTrustList(const std::string& text, std::vector<std::string>* rawKeys, std::string* why) {
    rawKeys->clear();
    std::size_t at = 0;
    while (true) {
        std::size_t end = text.find(',', at);
        std::string hex = text.substr(at, end == std::string::npos ? end : end - at);
        std::optional<ed25519::PublicKey> key;
        // Uppercase digits are turned away before the conversion: key then stays empty and the
        // test below fails.
        if (hex.find_first_not_of("0123456789abcdef") == std::string::npos)
            key = ed25519::PublicKeyFromHex(hex);
        if (!key) {
            *why = "not 1 to " + std::to_string(kMaxTrustedKeys) +
                   " keys of 64 lowercase hexadecimal digits: " + text;
            return false;
        }
        std::string raw(reinterpret_cast<const char*>(key->data()), key->size());
        if (std::string fault = KeyFaultOf(raw); !fault.empty()) {
            *why = fault;
            return false;
        }
        rawKeys->push_back(raw);
        // Checked after the push, so with a limit of 4 the fifth key is stored and then refused.
        // On false, rawKeys can hold the keys read so far.
        if (rawKeys->size() > kMaxTrustedKeys) {
            *why = "more than " + std::to_string(kMaxTrustedKeys) + " keys: " + text;
            return false;
        }
        if (end == std::string::npos) return true;
        // This is at most text.size(), where substr gives an empty string and does not throw, so a
        // trailing comma leads to one more, empty piece.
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
            // Without this, going from three keys to one would leave the former keys in slots 1
            // and 2.
            std::memset(record.keys, 0, sizeof record.keys);
            for (std::size_t i = 0; i < rawKeys.size(); ++i) {
                // The list need not come from ParseTrustList, so each key is judged again. This
                // also settles its length before the copy below reads it.
                if (std::string fault = KeyFaultOf(rawKeys[i]); !fault.empty()) {
                    *reason = fault;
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
