// Reading the record back from an executable file: the publisher's tool, which runs on Linux and
// reads Linux and Windows builds alike.
#include <cstring>
#include <fstream>

#include "platform/env/VersionRecord.h"
#include "update/TrustRecord.h"

std::optional<TrustRecord> ReadTrustRecordOfFile(const std::string& path) {
    std::uint64_t offset = 0, size = 0;
    if (!FindElfSection(path, kTrustSection, &offset, &size) &&
        !FindPeSection(path, kTrustSection, &offset, &size))
        return std::nullopt;
    if (size < sizeof(TrustRecord)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    TrustRecord record{};
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(&record), sizeof record)) return std::nullopt;
    if (std::memcmp(record.magic, kTrustMagic, sizeof kTrustMagic) != 0) return std::nullopt;
    return record;
}
