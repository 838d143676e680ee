// Giving a copy of a built launcher another set of trusted update keys: the ".qmkeys" record
// (update/TrustRecord.h) rewritten in place, its magic, platform and unsigned flag kept. The
// key rotation tests make a launcher that trusts the old and the new key from one build so.
#pragma once

#include <string>
#include <vector>

namespace stamp {

// The keys from "HEX[,HEX...]" (64 hexadecimal digits each, 1 to 4 of them); false otherwise.
bool ParseTrustList(const std::string& text, std::vector<std::string>* rawKeys);

// Rewrites the record's key count and keys (raw 32-byte keys; the unused slots become zero
// bytes) and clears its unsigned flag. False with a reason when the file carries no record.
bool StampTrustRecord(const std::string& path, const std::vector<std::string>& rawKeys,
                      std::string* why);

}  // namespace stamp
