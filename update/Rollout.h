// A staged rollout: which installs take a release whose signed statement names a fraction of
// them (update/UpdateStatement.h: rollout, cohort).
//
// Each install draws its bucket, a number from 0 to 9999, from the release's cohort and an id of
// its own; it takes the release when the bucket is below the rollout. The draw is stable (the
// same install and release give the same bucket at every start, so a widened rollout keeps
// those it had) and new for each release (another cohort, other installs first).
//
// The install id is 32 lowercase hexadecimal digits of random bytes in QMSteamLauncher.id
// beside the executable, made the first time a staged release asks for it and kept across
// starts and updates (the swap replaces the executable only). It is hashed here and nowhere
// sent or logged. A name that is no plain file of one name (a planted link), or a file that
// holds no id, is removed as a name and the id made afresh, exclusively, as the update makes its
// other files; an install whose id can be neither read nor made takes only a release for
// everyone.
//
// Contract: RolloutBucket, RolloutPercent and JudgeRollout are pure functions of their
// arguments; LoadInstallId works on the install folder through the file layer. Nothing throws.
// The UI thread (the start-up's check).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/UpdateStatement.h"

constexpr wchar_t kInstallIdName[] = L"QMSteamLauncher.id";
inline constexpr std::size_t kInstallIdBytes = 16;

// The first eight bytes of SHA-256(cohort || id), both as their hexadecimal text, read as a
// big-endian number, modulo 10000; nullopt when either is not of its form (cohort 16, id 32
// lowercase hexadecimal digits).
std::optional<unsigned> RolloutBucket(std::string_view cohort, std::string_view installId);

// Basis points as people write them: "10%", "0.5%", "12.34%".
std::string RolloutPercent(unsigned basisPoints);

using RandomSource = std::function<bool(void* out, std::size_t size)>;
// The install's id, read from the install folder or made there with `random`; nullopt when it
// can be neither read nor made.
std::optional<std::string> LoadInstallId(const RandomSource& random);
std::optional<std::string> LoadInstallId();

// Whether an install takes a release JudgeStatement would have it install. A release for
// everyone asks for no id. A rollback reaches every launcher of a version it replaces whatever
// its rollout (those are the players on the bad release); the rollout holds back only the
// launchers that would take it as an update. `installId` is asked only when the bucket decides.
StatementJudgement JudgeRollout(const UpdateStatement& statement, std::string_view ownVersion,
                                const std::function<std::optional<std::string>()>& installId);
