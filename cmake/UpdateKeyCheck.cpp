// The configure step's judge of the update keys, built with the host's compiler from the very
// Ed25519 source the launcher is built from, so configure refuses exactly the keys a launcher
// would leave out of its trust. CMake has no curve arithmetic of its own.
//   qm_update_key_check HEX...
// Prints "HEX: why" for each key that is refused; exit code 1 when any is, 0 when none is.
#include <cstdio>
#include <optional>
#include <string>

#include "platform/crypto/Ed25519.h"

int main(int argc, char** argv) {
    int refused = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string hex = argv[i];
        std::optional<ed25519::PublicKey> key = ed25519::PublicKeyFromHex(hex);
        const char* why = "not 64 hexadecimal digits";
        if (key) {
            ed25519::KeyFault fault = ed25519::JudgePublicKey(*key);
            if (fault == ed25519::KeyFault::kNone) continue;
            why = ed25519::KeyFaultText(fault);
        }
        std::printf("%s: %s\n", hex.c_str(), why);
        ++refused;
    }
    return refused == 0 ? 0 : 1;
}
