#include "reference/HarmonyVoicer.h"

#include <cmath>

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
namespace
{
constexpr int numSlots = HarmonyOrder::numSlots;

// Depth at which each slot reaches half its raw gain, and the steepness of its entry.
constexpr float entryThresholds[numSlots]{0.0f, 0.15f, 0.30f, 0.45f, 0.60f, 0.75f, 0.90f};
constexpr float entrySlopes[numSlots]{20.0f, 18.0f, 15.0f, 12.0f, 10.0f, 8.0f, 6.0f};

// Ratio of harmonic 1..7 (column) at harmony positions 0, 0.25, 0.5, 0.75 and 1 (row).
constexpr int numRatioRows = 5;
constexpr float ratioRows[numRatioRows][numSlots]{
    {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f},    {1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f},
    {1.0f, 2.0f, 2.4f, 3.0f, 4.0f, 4.8f, 6.0f},    {1.0f, 3.0f, 5.0f, 7.0f, 9.0f, 11.0f, 13.0f},
    {1.0f, 2.0f, 4.0f, 5.039f, 6.0f, 8.0f, 16.0f},
};

// Detune at full spread of the even slots 2, 4 and 6, indexed by slot.
constexpr float evenSlotDetune[numSlots]{0.0f, 0.0f, 0.015f, 0.0f, -0.018f, 0.0f, 0.045f};

// The even slots' pans at full spread: slots 2 and 6 hard left, slot 4 hard right.
constexpr float evenSlotPanLeft[numSlots]{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
constexpr float evenSlotPanRight[numSlots]{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// Deliberately not 1/sqrt(2): the centre pan of slot 0 and of the even slots at zero spread.
constexpr float centrePan = 0.707f;

// Below this depth only the fundamental sounds.
constexpr float silentDepth = 0.02f;

constexpr float pi = 3.14159265358979323846f;

// Clamps to 0..1; not-a-number counts as 0.
float unitClamp(float x) noexcept
{
    return x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
}
} // namespace

HarmonyVoicing HarmonyVoicer::computeHarmonyVoicing(float depth, float girth, float harmony,
                                                    int orderIndex) const noexcept
{
    const auto& q = harmonyOrder(orderIndex).harmonics;

    const float g = unitClamp(depth);
    const float b = unitClamp(girth) * unitClamp(2.0f * g);

    // A not-a-number position counts as 0; below 0 and above 1 are handled by the row choice.
    const float c = std::isnan(harmony) ? 0.0f : harmony;
    int row = 0;
    float t = 0.0f;
    if (c >= 0.0f)
    {
        const float x = (c < 1.0f ? c : 1.0f) * 4.0f;
        row = static_cast<int>(x);
        if (row < 4)
        {
            t = x - static_cast<float>(row);
        }
        else
        {
            row = 3;
            t = 1.0f;
        }
    }

    HarmonyVoicing v{};
    float raw[numSlots];

    for (int i = 0; i < numSlots; ++i)
    {
        v.harmonics[i] = static_cast<float>(q[static_cast<size_t>(i)]);
        raw[i] = 1.0f / (std::exp((g - entryThresholds[i]) * (-entrySlopes[i])) + 1.0f);

        if (i == 0)
        {
            v.pans[i][0] = centrePan;
            v.pans[i][1] = centrePan;
            v.shapes[i] = 0.0f;
            v.ratios[i] = 1.0f;
        }
        else
        {
            const int m = q[static_cast<size_t>(i)] - 1;
            const float low = ratioRows[row][m];
            const float w = low + (ratioRows[row + 1][m] - low) * t;

            if (i % 2 == 1)
            {
                v.shapes[i] = 2.0f * b;
                v.ratios[i] = w;
                float a = -b * std::sin(static_cast<float>(i) * pi / 12.0f + 0.08f * b);
                a = a < -1.0f ? -1.0f : (a > 1.0f ? 1.0f : a);
                const float angle = (a + 1.0f) * 0.5f * pi * 0.5f;
                v.pans[i][0] = std::cos(angle);
                v.pans[i][1] = std::sin(angle);
            }
            else
            {
                v.shapes[i] = 3.0f * b;
                v.ratios[i] = w + evenSlotDetune[i] * b;
                v.pans[i][0] = (evenSlotPanLeft[i] - centrePan) * b + centrePan;
                v.pans[i][1] = (evenSlotPanRight[i] - centrePan) * b + centrePan;
            }

            if (g < silentDepth)
            {
                v.ratios[i] = v.harmonics[i];
                v.shapes[i] = 0.0f;
                raw[i] = 0.0f;
            }
        }
    }

    float sumOfSquares = 0.0f;
    for (int i = 0; i < numSlots; ++i)
        sumOfSquares += raw[i] * raw[i];
    const float norm = std::sqrt(sumOfSquares);
    for (int i = 0; i < numSlots; ++i)
        v.gains[i] = raw[i] / norm;

    return v;
}
} // namespace reference
