/*
 * Implements the process-wide generator. Every draw reads the shared mt19937, and reseeding goes
 * through a replaceable tick counter that defaults to the steady clock.
 */
#include "cinder/Rand.h"

#include <chrono>

namespace cinder {

namespace {

std::uint64_t monotonicTicks() {
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// File-local, so only setTickCounter changes it.
Rand::TickCounter tickCounter = &monotonicTicks;

}  // namespace

// Default-constructed, so until randomize() it yields the standard's default-seeded sequence.
std::mt19937 Rand::sBase;

void Rand::randomize() { sBase.seed(static_cast<std::uint32_t>(ticks())); }

std::int32_t Rand::nextInt(std::int32_t n) {
    // Returns before drawing, so a non-positive n uses up no output.
    if (n <= 0) return 0;
    return static_cast<std::int32_t>(sBase() % static_cast<std::uint32_t>(n));
}

float Rand::nextFloat() {
    // The conversion rounds to nearest, so the largest outputs give exactly 1.
    return static_cast<float>(sBase()) * (1.0f / 4294967296.0f);
}

float Rand::nextFloat(float lo, float hi) { return nextFloat() * (hi - lo) + lo; }

void Rand::setTickCounter(TickCounter counter) { tickCounter = counter ? counter : &monotonicTicks; }

std::uint64_t Rand::ticks() { return tickCounter(); }

}  // namespace cinder
