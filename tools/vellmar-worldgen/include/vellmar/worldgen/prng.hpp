#pragma once

#include <cstdint>
#include <span>

namespace vellmar::worldgen {

// One step of splitmix64: turns a counter into a well-mixed 64-bit word.
constexpr std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// xoshiro256**, the source of every random choice in a generated world. Everything derived from
// it uses integer arithmetic or plain IEEE operations, never the standard library's
// distributions (whose results differ between library versions): one seed, one world.
class Prng {
 public:
  explicit Prng(std::uint64_t seed) {
    for (auto& word : state_)
      word = splitmix64(seed);
  }

  // An independent stream for one item of one kind (texture 17, landblock 0xA9B4, ...), so an
  // item's content does not depend on how much the items before it drew.
  static Prng stream(std::uint64_t seed, std::uint64_t topic, std::uint64_t index) {
    std::uint64_t mix = seed;
    const std::uint64_t a = splitmix64(mix) ^ (topic * 0xD6E8FEB86659FD93ull);
    mix = a;
    const std::uint64_t b = splitmix64(mix) ^ (index * 0xA0761D6478BD642Full);
    return Prng(b);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, bound), without bias (multiply and reject); `bound` 0 gives 0.
  std::uint32_t below(std::uint32_t bound) {
    if (bound == 0) return 0;
    std::uint64_t m = (next() >> 32) * bound;
    if (static_cast<std::uint32_t>(m) < bound) {
      const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
      while (static_cast<std::uint32_t>(m) < threshold)
        m = (next() >> 32) * bound;
    }
    return static_cast<std::uint32_t>(m >> 32);
  }
  // Uniform in [lo, hi], both included.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint32_t>(hi - lo + 1)));
  }
  // Uniform in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
  float rangef(double lo, double hi) { return static_cast<float>(range(lo, hi)); }
  bool chance(double probability) { return unit() < probability; }
  // Bell-shaped in (-1, 1): the mean of three uniforms, centred.
  double bell() { return (unit() + unit() + unit()) * (2.0 / 3.0) - 1.0; }
  // A size in [lo, hi], small ones far more common than large ones.
  std::uint32_t skewed(std::uint32_t lo, std::uint32_t hi);

  template <class T>
  const T& pick(std::span<const T> items) {
    return items[below(static_cast<std::uint32_t>(items.size()))];
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::uint64_t state_[4]{};
};

}  // namespace vellmar::worldgen
