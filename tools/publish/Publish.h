// The publisher's side of the self-update: a signing key pair, a patch folder written so that a
// server never serves a half-published set, and the check of a folder as the launcher reads it.
//
// The patch folder holds QMSteamLauncher.exe, QMSteamLauncher.exe.MD5 (exactly the 32 lowercase
// digits of its digest), QMSteamLauncher.exe.sig (its 64-byte Ed25519 signature) and
// QMSteamLauncher.cfg (the executable's own version, then its size in bytes, each line ended by
// CR LF). Errors come back as one line of text each; nothing throws.
#pragma once

#include <string>
#include <vector>

namespace publish {

// Writes a new private key (PEM, mode 0600; an existing file is never replaced) and gives the
// public key as the 64 hexadecimal digits the launcher's build setting takes.
bool Keygen(const std::string& privateKeyPath, std::string* publicKeyHex, std::string* error);

// Publishes the launcher executable into the folder. Each file is written under a temporary
// name, flushed and renamed; the descriptor comes last, so a reader that sees the new version
// also finds the files it names.
bool Publish(const std::string& privateKeyPath, const std::string& launcherPath,
             const std::string& folder, std::string* error);

// Checks the folder as the launcher would accept an update: version line equal to the
// executable's own version, size line equal to its size, MD5 descriptor and signature. Returns
// one line per fault; none when the launcher would accept it.
std::vector<std::string> Check(const std::string& publicKeyHex, const std::string& folder);

}  // namespace publish
