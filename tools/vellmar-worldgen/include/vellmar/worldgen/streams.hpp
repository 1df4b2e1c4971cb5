#pragma once

#include <cstdint>

// The topics of the random streams (Prng::stream): one per kind of generated item, so that no
// two kinds ever draw from the same stream.
namespace vellmar::worldgen::topic {

inline constexpr std::uint64_t kSurfaceTexture = 1;
inline constexpr std::uint64_t kSurface = 2;
inline constexpr std::uint64_t kGfxObj = 3;
inline constexpr std::uint64_t kSetup = 4;
inline constexpr std::uint64_t kLandblock = 5;
inline constexpr std::uint64_t kDungeon = 6;
inline constexpr std::uint64_t kWorld = 7;

}  // namespace vellmar::worldgen::topic
