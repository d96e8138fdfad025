#include "reference/SynthEngine.h"

#include <array>
#include <cmath>

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
namespace
{
// Twelfths rounded to four decimals, used as they stand.
constexpr std::array<float, 13> harmonySteps{0.0f,    0.0833f, 0.1667f, 0.25f,   0.3333f, 0.4167f, 0.5f,
                                             0.5833f, 0.6667f, 0.75f,   0.8333f, 0.9167f, 1.0f};
} // namespace

float SynthEngine::quantizeHarmony(float value)
{
    // NaN fails both comparisons and lands on step 0.
    const float a = value > 1.0f ? 1.0f : (value >= 0.0f ? value : 0.0f);

    size_t best = 0;
    float bestDistance = std::abs(harmonySteps[0] - a);
    for (size_t k = 1; k < harmonySteps.size(); ++k)
    {
        const float distance = std::abs(harmonySteps[k] - a);
        if (distance < bestDistance)
        {
            best = k;
            bestDistance = distance;
        }
    }
    return harmonySteps[best];
}
} // namespace reference
