#pragma once

#include <cstdint>

namespace quorvel {

// SplitMix64: tiny, fast and the same on every platform and library, so a
// seed gives the same export everywhere.
class Prng {
public:
    explicit Prng(std::uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned bound) { return static_cast<unsigned>(Next() % bound); }
    // Uniform in (0, 1], never 0: the log of the Gaussian draw needs that.
    double Unit() { return static_cast<double>((Next() >> 11) + 1) * 0x1p-53; }

private:
    std::uint64_t state_;
};

}  // namespace quorvel
