// The check against published vectors, on both builds: RFC 8032's (7.1), which must hold, and the
// edge cases of the ed25519-speccheck set (data/ed25519-edge-cases, its licence beside it), where
// libraries disagree. One table says what every vector must give; a build whose verdict differs
// on any of them would install an update the other refuses.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/crypto/Ed25519.h"

namespace {

std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

struct Vector {
    std::string publicKey;  // hex
    std::string message;    // bytes
    std::string signature;  // bytes
};

// RFC 8032, 7.1: TEST 1, 2, 3, 1024 and SHA(abc), typed in.
struct RfcVector {
    const char* name;
    const char* publicKey;
    const char* message;
    const char* signature;
};
const RfcVector kRfcVectors[] = {
    {"rfc8032 test 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"rfc8032 test 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"rfc8032 test 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"rfc8032 test 1024", "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
     "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98"
     "fa6e264bf09efe12ee50f8f54e9f77b1e355f6c50544e23fb1433ddf73be84d8"
     "79de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
     "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc"
     "1a858efcb8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82d522c4fe"
     "ba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
     "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbef"
     "efd75499da96bd68a8a97b928a8bbc103b6621fcde2beca1231d206be6cd9ec7"
     "aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
     "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2"
     "d17ba70eb6248e594e1a2297acbbb39d502f1a8c6eb6f1ce22b3de1a1f40cc24"
     "554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
     "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc"
     "2732e69485bbc9c90bfbd62481d9089beccf80cfe2df16a2cf65bd92dd597b07"
     "07e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
     "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51a"
     "ddd3b75a2b1ae0784504df543af8969be3ea7082ff7fc9888c144da2af58429e"
     "c96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
     "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c"
     "42f58c30c04aafdb038dda0847dd988dcda6f3bfd15c4b4c4525004aa06eeff8"
     "ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
     "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08"
     "d78ff4ef5d63653a65040cf9bfd4aca7984a74d37145986780fc0b16ac451649"
     "de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
     "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a3"
     "2ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc493d97e"
     "6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
     "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b5"
     "0d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa933a15ef1"
     "369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
     "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c"
     "0618983f8741c5ef68d3a101e8a3b8cac60c905c15fc910840b94c00a0b9d0",
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350"
     "aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03"},
    {"rfc8032 test SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

// Every vector by name: the RFC's, then the speccheck file's as "speccheck N".
std::map<std::string, Vector> AllVectors() {
    std::map<std::string, Vector> all;
    for (const RfcVector& v : kRfcVectors)
        all[v.name] = {v.publicKey, Bytes(v.message), Bytes(v.signature)};
    std::ifstream file(QM_SPECCHECK_CASES, std::ios::binary);
    Json::Value cases;
    Json::CharReaderBuilder reader;
    std::string errors;
    EXPECT_TRUE(file && Json::parseFromStream(reader, file, &cases, &errors))
        << QM_SPECCHECK_CASES << ": " << errors;
    for (Json::ArrayIndex i = 0; cases.isArray() && i < cases.size(); ++i)
        all["speccheck " + std::to_string(i)] = {cases[i]["pub_key"].asString(),
                                                 Bytes(cases[i]["message"].asString()),
                                                 Bytes(cases[i]["signature"].asString())};
    return all;
}

// What each vector must give. The speccheck set's notes (its README) say what each case holds.
struct Verdict {
    const char* vector;
    bool holds;
    const char* why;
};
const Verdict kVerdicts[] = {
    {"rfc8032 test 1", true, "the RFC's own signature"},
    {"rfc8032 test 2", true, "the RFC's own signature"},
    {"rfc8032 test 3", true, "the RFC's own signature"},
    {"rfc8032 test 1024", true, "the RFC's own signature"},
    {"rfc8032 test SHA(abc)", true, "the RFC's own signature"},
    {"speccheck 0", false, "A and R of small order, S = 0"},
    {"speccheck 1", false, "A of small order"},
    {"speccheck 2", false, "R of small order"},
    {"speccheck 3", false, "A with a small-order part (holds cofactorless, not a full-order key)"},
    {"speccheck 4", false, "A and R with small-order parts, holds only cofactored"},
    {"speccheck 5", false, "A with a small-order part, holds only cofactored"},
    {"speccheck 6", false, "S not below the group order"},
    {"speccheck 7", false, "S far past the group order"},
    {"speccheck 8", false, "R a non-canonical encoding of a small-order point"},
    {"speccheck 9", false, "R a non-canonical encoding of a small-order point"},
    {"speccheck 10", false, "A a non-canonical encoding of a small-order point"},
    {"speccheck 11", false, "A a non-canonical encoding of a small-order point"},
};

bool Check(const Vector& v) {
    auto key = ed25519::PublicKeyFromHex(v.publicKey);
    return key && ed25519::Verify(*key, v.signature, v.message.data(), v.message.size());
}

// L, the group's order, little-endian: S must be below it.
bool BelowGroupOrder(const std::string& s) {
    static const std::string order =
        Bytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    for (size_t i = 32; i-- > 0;) {
        auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(order[i]);
        if (a != b) return a < b;
    }
    return false;
}

TEST(Ed25519Vectors, EveryVectorGivesItsVerdictAndNoneOfSmallOrderOrLargeSHolds) {
    const std::map<std::string, Vector> vectors = AllVectors();
    ASSERT_EQ(vectors.size(), std::size(kVerdicts)) << "a vector without a verdict, or the reverse";
    for (const Verdict& verdict : kVerdicts) {
        SCOPED_TRACE(std::string(verdict.vector) + ": " + verdict.why);
        auto it = vectors.find(verdict.vector);
        ASSERT_NE(it, vectors.end());
        const Vector& v = it->second;
        ASSERT_EQ(v.signature.size(), ed25519::kSignatureBytes);
        EXPECT_EQ(Check(v), verdict.holds);

        // The rule itself, whatever the table says: a key that is not of full order, an R of
        // small order or not written as a signer writes it, or an S at or past the group order
        // never holds.
        ed25519::PublicKey r{};
        std::copy(v.signature.begin(), v.signature.begin() + 32, r.begin());
        const ed25519::KeyFault rFault = ed25519::JudgePublicKey(r);
        const bool badR =
            rFault == ed25519::KeyFault::kSmallOrder || rFault == ed25519::KeyFault::kNotCanonical;
        auto key = ed25519::PublicKeyFromHex(v.publicKey);
        ASSERT_TRUE(key);
        if (!ed25519::IsValidPublicKey(*key) || badR || !BelowGroupOrder(v.signature.substr(32))) {
            EXPECT_FALSE(Check(v));
        }
    }
}

TEST(Ed25519Vectors, AnyChangeIsRefused) {
    const RfcVector& v = kRfcVectors[2];
    const std::string message = Bytes(v.message), signature = Bytes(v.signature);
    auto flipped = [](std::string s, size_t at, int bit) {
        s[at] = static_cast<char>(s[at] ^ (1 << bit));
        return s;
    };
    // The scalar half plus the group order: the same point on the curve, a different encoding,
    // which a check that skips the range test would accept.
    const std::string malleated =
        Bytes(kRfcVectors[0].signature).substr(0, 32) +
        Bytes("4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b");
    struct Case {
        const char* name;
        std::string key, signature, message;
    };
    const Case cases[] = {
        {"message bit", v.publicKey, signature, flipped(message, 1, 0)},
        {"message longer", v.publicKey, signature, message + '\0'},
        {"point bit", v.publicKey, flipped(signature, 0, 3), message},
        {"scalar bit", v.publicKey, flipped(signature, 40, 5), message},
        {"other key", kRfcVectors[1].publicKey, signature, message},
        {"signature short", v.publicKey, signature.substr(0, 63), message},
        {"signature long", v.publicKey, signature + '\0', message},
        {"scalar plus order", kRfcVectors[0].publicKey, malleated, ""},
    };
    for (const Case& c : cases) EXPECT_FALSE(Check({c.key, c.message, c.signature})) << c.name;
}

TEST(Ed25519Keys, OnlyCanonicalPointsOfFullOrderAreValid) {
    using ed25519::KeyFault;
    const std::string ff(60, 'f');
    struct Case {
        std::string hex;
        KeyFault fault;
        const char* name;
    };
    const Case cases[] = {
        {kRfcVectors[0].publicKey, KeyFault::kNone, "RFC 8032 test 1"},
        {kRfcVectors[4].publicKey, KeyFault::kNone, "RFC 8032 test SHA(abc)"},
        {"58" + std::string(62, '6'), KeyFault::kNone, "the base point"},
        {std::string(64, '0'), KeyFault::kSmallOrder, "64 zeros: (sqrt(-1), 0), order 4"},
        {"01" + std::string(62, '0'), KeyFault::kSmallOrder, "the identity"},
        {"ec" + ff + "7f", KeyFault::kSmallOrder, "(0, -1), order 2"},
        {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", KeyFault::kSmallOrder,
         "a point of order 8"},
        {"01" + std::string(60, '0') + "80", KeyFault::kNotCanonical, "the identity, x's sign set"},
        {"ed" + ff + "7f", KeyFault::kNotCanonical, "y = p"},
        {"ee" + ff + "7f", KeyFault::kNotCanonical, "y = p + 1, the identity past p"},
        {"ff" + ff + "ff", KeyFault::kNotCanonical, "y = 2^255 - 1"},
        {"02" + std::string(62, '0'), KeyFault::kNotOnCurve, "y = 2: no x"},
        {"cdb267ce40c5cd45306fa5d2f29731459387dbf9eb933b7bd5aed9a765b88d4d", KeyFault::kMixedOrder,
         "a full-order point plus one of order 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.hex);
        auto key = ed25519::PublicKeyFromHex(c.hex);
        ASSERT_TRUE(key);
        EXPECT_EQ(ed25519::JudgePublicKey(*key), c.fault);
        EXPECT_EQ(ed25519::IsValidPublicKey(*key), c.fault == KeyFault::kNone);
    }
}

// What an attacker writes for a key of small order: R the identity, S = 0, no private key.
TEST(Ed25519Keys, TheForgeryForAKeyOfSmallOrderIsRefused) {
    const std::string forged = Bytes("01" + std::string(126, '0'));
    for (const char* hex : {"0000000000000000000000000000000000000000000000000000000000000000",
                            "0100000000000000000000000000000000000000000000000000000000000000",
                            "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"}) {
        for (const std::string message : {"", "QMUPDATE 1\n", "#!/bin/sh\n"}) {
            EXPECT_FALSE(Check({hex, message, forged})) << hex << " \"" << message << "\"";
        }
    }
}

// A private key as the distribution's openssl writes it (genpkey, PKCS#8 PEM; here the seed of
// RFC 8032's test 1): both builds read it and sign as the RFC says.
TEST(Ed25519Keys, SignsWithAKeyInTheFormOpensslWrites) {
    const std::string pem =
        "-----BEGIN PRIVATE KEY-----\n"
        "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
        "-----END PRIVATE KEY-----\n";
    EXPECT_EQ(ed25519::PublicKeyOf(pem), ed25519::PublicKeyFromHex(kRfcVectors[0].publicKey));
    EXPECT_EQ(ed25519::Sign(pem, "", 0), Bytes(kRfcVectors[0].signature));

    // Our own key pairs are in the same form, and the public half is always a valid key.
    auto pair = ed25519::GenerateKeyPair();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->privateKeyPem.rfind("-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEI", 0),
              0u);
    EXPECT_TRUE(ed25519::IsValidPublicKey(pair->publicKey));
    EXPECT_EQ(ed25519::PublicKeyOf(pair->privateKeyPem), pair->publicKey);
}

}  // namespace
