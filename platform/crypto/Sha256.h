// SHA-256 (FIPS 180-4), fed in pieces: the self-update digests a download block by block as it
// arrives, and the signed update statement names its executable by this digest.
//
// Contract: nothing throws. Add any number of pieces, then Finish once; a digest whose library
// state could not be made answers Finish with nullopt. One object per thread; distinct objects
// may be used on distinct threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace sha256 {

constexpr std::size_t kDigestBytes = 32;
using Digest = std::array<unsigned char, kDigestBytes>;

class Hasher {
  public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void Add(const void* data, std::size_t size);
    std::optional<Digest> Finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The digest of one whole message.
std::optional<Digest> Of(const void* data, std::size_t size);

// 64 lowercase hexadecimal digits.
std::string ToHex(const Digest& digest);

}  // namespace sha256
