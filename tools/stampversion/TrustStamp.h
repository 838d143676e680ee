// Giving a copy of a built launcher another set of trusted update keys: the ".qmkeys" record
// (update/TrustRecord.h) rewritten in place, its magic, platform and unsigned flag kept. The
// key rotation tests make a launcher that trusts the old and the new key from one build so.
#pragma once

#include <string>
#include <vector>

namespace stamp {

// The keys from "HEX[,HEX...]" (64 lowercase hexadecimal digits each, 1 to 4 of them, each a
// valid Ed25519 public key: ed25519::IsValidPublicKey); false with a reason otherwise.
bool ParseTrustList(const std::string& text, std::vector<std::string>* rawKeys, std::string* why);

// Rewrites the record's key count and keys (raw 32-byte keys, each valid; the unused slots
// become zero bytes) and clears its unsigned flag. False with a reason when the file carries no
// record or a key is not valid, the file unchanged.
bool StampTrustRecord(const std::string& path, const std::vector<std::string>& rawKeys,
                      std::string* why);

}  // namespace stamp
