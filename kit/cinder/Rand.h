#pragma once

#include <cstdint>
#include <random>

namespace cinder {

// The process-wide generator. Every draw of the system is one output of sBase.
class Rand {
public:
    using TickCounter = std::uint64_t (*)();

    static std::mt19937 sBase;

    // Reseeds sBase with the low 32 bits of the tick counter.
    static void randomize();

    // The next output modulo n; 0 when n is not positive.
    static std::int32_t nextInt(std::int32_t n);
    // float(output) * 2^-32, in [0, 1]: exactly 1 where the conversion rounds up to 2^32.
    static float nextFloat();
    // nextFloat() * (hi - lo) + lo, in single precision.
    static float nextFloat(float lo, float hi);

    // The tick counter that randomize() reads: the monotonic high-resolution clock by default.
    // Tests fix its value to make reseeds repeatable; nullptr restores the clock.
    static void setTickCounter(TickCounter counter);
    static std::uint64_t ticks();
};

}  // namespace cinder
