#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/FastMath.h"

namespace
{
// Distance in float steps between a float result and the exact value.
double ulpsFrom(float result, double exact)
{
    const float nearest = (float)exact;
    const double ulp =
        std::nextafter(std::abs(nearest), std::numeric_limits<float>::infinity()) - std::abs(nearest);
    return std::abs((double)result - exact) / ulp;
}

TEST(FastMath, TanhWithinTwoUlpsEverywhere)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    // Dense near zero and around the branch points, then out to saturation.
    for (double x = -12.0; x <= 12.0; x += 1.0 / 4096.0)
        for (float v : {(float)x, (float)(x * 1e-3), (float)(x * 1e-6)})
        {
            const double e = ulpsFrom(fastmath::tanh(v), std::tanh((double)v));
            if (e > worst)
            {
                worst = e;
                worstAt = v;
            }
        }
    EXPECT_LE(worst, 2.0) << "at " << worstAt;
}

TEST(FastMath, TanhSpecialValues)
{
    EXPECT_EQ(fastmath::tanh(0.0f), 0.0f);
    EXPECT_EQ(fastmath::tanh(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(fastmath::tanh(-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_EQ(fastmath::tanh(1e30f), 1.0f);
    EXPECT_TRUE(std::isnan(fastmath::tanh(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(fastmath::tanh(std::numeric_limits<float>::denorm_min()),
              std::numeric_limits<float>::denorm_min());
}
} // namespace
