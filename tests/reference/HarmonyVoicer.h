#pragma once

#include <array>
#include <cstddef>

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
// One harmony order: which harmonic number (1 to 7) each of the seven slots plays,
// and with it the sequence in which the harmonics enter as the bloom depth rises.
struct HarmonyOrder
{
    static constexpr int numOrders = 6;
    static constexpr int numSlots = 7; // partial slots of the voice; slot 0 plays the fundamental

    const char* name;                    // the editor's label for the order
    std::array<int, numSlots> harmonics; // harmonic number of slots 0 to 6
};

// The six orders, indexed by the "inversion" parameter (0 to 5).
inline constexpr std::array<HarmonyOrder, HarmonyOrder::numOrders> harmonyOrders{{
    {"LINEAR", {1, 2, 3, 4, 5, 6, 7}},
    {"SHUFFLE", {1, 3, 2, 6, 4, 7, 5}},
    {"ODD/PRIME", {1, 3, 5, 7, 2, 4, 6}},
    {"UNDERTONE", {1, 7, 5, 3, 6, 4, 2}},
    {"OCTAVE", {1, 2, 4, 6, 3, 5, 7}},
    {"BELL", {1, 5, 7, 6, 3, 2, 4}},
}};

// The order for an index, with indices below 0 taken as 0 and above 5 as 5.
constexpr const HarmonyOrder& harmonyOrder(int index) noexcept
{
    const int clamped =
        index < 0 ? 0 : (index >= HarmonyOrder::numOrders ? HarmonyOrder::numOrders - 1 : index);
    return harmonyOrders[static_cast<std::size_t>(clamped)];
}

// The static layout of the seven partial slots for one set of harmony controls.
struct HarmonyVoicing
{
    float gains[HarmonyOrder::numSlots];     // sum of squares 1
    float pans[HarmonyOrder::numSlots][2];   // left gain, right gain
    float shapes[HarmonyOrder::numSlots];    // oscillator morph position, 0 (sine) to 3 (stepped saw)
    float ratios[HarmonyOrder::numSlots];    // slot frequency / note fundamental
    float harmonics[HarmonyOrder::numSlots]; // harmonic number the slot plays, 1 to 7
};

// Stateless: turns bloom depth, spread, harmony position and order into a voicing.
class HarmonyVoicer
{
public:
    // depth, girth and harmony are clamped to 0..1 (not-a-number counts as 0), the
    // order index to 0..5. Pure: no allocation, no state, safe from any thread.
    HarmonyVoicing computeHarmonyVoicing(float depth, float girth, float harmony,
                                         int orderIndex) const noexcept;
};
} // namespace reference
