#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/FastMath.h"

namespace
{
using fastmath::FloatBatch;

const float inf = std::numeric_limits<float>::infinity();
const float qnan = std::numeric_limits<float>::quiet_NaN();

// Distance in float steps between a float result and the exact value.
double ulpsFrom(float result, double exact)
{
    const float nearest = (float)exact;
    const double ulp =
        std::nextafter(std::abs(nearest), std::numeric_limits<float>::infinity()) - std::abs(nearest);
    return std::abs((double)result - exact) / ulp;
}

// Floats in order: negative ones below the positive ones, one step per representable value.
std::int64_t orderOf(float x)
{
    std::int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? -std::int64_t(bits & 0x7fffffff) : std::int64_t(bits);
}

float floatAt(std::int64_t order)
{
    const auto bits = order < 0 ? std::uint32_t(-order) | 0x80000000u : std::uint32_t(order);
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

struct Sweep
{
    double worst = 0.0;
    float worstAt = 0.0f;
};

// Every stride-th float of [low, high], four to a batch, against a double reference.
template <typename Function, typename Reference>
Sweep sweep(Function function, Reference reference, float low, float high, std::int64_t stride)
{
    Sweep result;
    const std::int64_t first = orderOf(low);
    const std::int64_t last = orderOf(high);
    for (std::int64_t n = first; n <= last; n += 4 * stride)
    {
        alignas(16) float x[4];
        alignas(16) float y[4];
        for (std::int64_t lane = 0; lane < 4; ++lane)
            x[lane] = floatAt(std::min(last, n + lane * stride));
        function(FloatBatch::load_aligned(x)).store_aligned(y);
        for (int lane = 0; lane < 4; ++lane)
        {
            const double e = ulpsFrom(y[lane], reference((double)x[lane]));
            if (!(e <= result.worst))
            {
                result.worst = e;
                result.worstAt = x[lane];
            }
        }
    }
    return result;
}

// The bound of each function over the range the voice feeds it. The sweep here takes every 97th
// float (every 9973rd where tanh is saturated); the bounds hold over every float of the ranges
// (checked once: tanh 0.5007, sin 1.56, exp 1.51 ulp at worst).
TEST(FastMath, EachFunctionWithinItsStatedBoundOverTheEnginesRange)
{
    constexpr std::int64_t stride = 97;
    constexpr std::int64_t saturatedStride = 9973;
    struct Case
    {
        const char* name;
        FloatBatch (*function)(FloatBatch);
        double (*reference)(double);
        float low, high;
        double bound;
        std::int64_t stride;
    };
    const Case cases[]{
        {"tanh", [](FloatBatch x) { return fastmath::tanh(x); }, [](double x) { return std::tanh(x); },
         -20.0f, 20.0f, 0.501, stride},
        {"tanh saturated", [](FloatBatch x) { return fastmath::tanh(x); },
         [](double x) { return std::tanh(x); }, 20.0f, std::numeric_limits<float>::max(), 0.0,
         saturatedStride},
        {"tanh saturated negative", [](FloatBatch x) { return fastmath::tanh(x); },
         [](double x) { return std::tanh(x); }, -std::numeric_limits<float>::max(), -20.0f, 0.0,
         saturatedStride},
        {"sin", [](FloatBatch x) { return fastmath::sin(x); }, [](double x) { return std::sin(x); }, 0.0f,
         3.0f * 3.1415927f, 1.6, stride},
        {"exp", [](FloatBatch x) { return fastmath::exp(x); }, [](double x) { return std::exp(x); }, -16.5f,
         0.0f, 1.6, stride},
    };
    for (const auto& c : cases)
    {
        const Sweep s = sweep(c.function, c.reference, c.low, c.high, c.stride);
        EXPECT_LE(s.worst, c.bound) << c.name << " at " << s.worstAt;
    }
}

// Each lane's result depends on its own value only, whatever the other lanes hold, and agrees bit
// for bit with the scalar overload (the saturator relies on that for the cancellation of its bias
// terms).
TEST(FastMath, TanhLanesAreIndependentAndMatchTheScalarOverload)
{
    const float values[]{0.0f,  1e-6f, -0.3f, 0.6249999f, 0.625f, -0.625f, 0.7f,
                         -2.0f, 8.9f,  -9.2f, 25.0f,      1e30f,  -inf,    qnan};
    for (float a : values)
        for (float b : values)
        {
            alignas(16) float y[4];
            fastmath::tanh(FloatBatch(_mm_setr_ps(a, b, -a, 0.1f))).store_aligned(y);
            const float expectedA = fastmath::tanh(a);
            const float expectedB = fastmath::tanh(b);
            const std::string where = std::to_string(a) + " " + std::to_string(b);
            if (std::isnan(a))
                EXPECT_TRUE(std::isnan(y[0]) && std::isnan(y[2])) << where;
            else
            {
                EXPECT_EQ(y[0], expectedA) << where;
                EXPECT_EQ(y[2], -expectedA) << where; // odd
                EXPECT_LE(ulpsFrom(y[0], std::tanh((double)a)), 0.501) << where;
            }
            if (std::isnan(b))
                EXPECT_TRUE(std::isnan(y[1])) << where;
            else
                EXPECT_EQ(y[1], expectedB) << where;
            EXPECT_EQ(y[3], fastmath::tanh(0.1f)) << where;
        }
}

// The ladders hold each pair twice; the pair form gives lanes 0 and 1 of the full tanh and
// repeats them, whatever lanes 2 and 3 held.
TEST(FastMath, TanhOfPairRepeatsTheFirstTwoLanes)
{
    const float values[]{0.0f, -0.3f, 0.7f, -2.0f, 8.9f, 25.0f, -inf, qnan};
    for (float a : values)
        for (float b : values)
        {
            alignas(16) float full[4], pair[4];
            const FloatBatch x(_mm_setr_ps(a, b, 1e30f, qnan));
            fastmath::tanh(x).store_aligned(full);
            fastmath::tanhOfPair(x).store_aligned(pair);
            for (int lane = 0; lane < 4; ++lane)
            {
                const float expected = full[lane % 2];
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(pair[lane])) << a << " " << b << " lane " << lane;
                else
                    EXPECT_EQ(pair[lane], expected) << a << " " << b << " lane " << lane;
            }
        }
}

// The ladders' double functions against the C library's, at a million evenly spread points of
// the range the ladders feed them, two lanes at a time.
TEST(FastMath, LadderFunctionsWithinTheirBounds)
{
    using fastmath::DoublePair;
    const auto pair = [](double a, double b) { return DoublePair(_mm_setr_pd(a, b)); };
    constexpr int points = 2000000;
    double tanhRelative = 0, tanhAbsolute = 0, tanRelative = 0, ratioRelative = 0;
    for (int n = 0; n < points; n += 2)
    {
        // Both lanes at once, the second one mirrored: each lane must keep to its own value.
        const double x = -30.0 + 60.0 * n / points;
        alignas(16) double y[2];
        fastmath::tanh(pair(x, -0.5 * x)).store_aligned(y);
        for (int lane = 0; lane < 2; ++lane)
        {
            const double in = lane == 0 ? x : -0.5 * x;
            const double exact = std::tanh(in);
            tanhAbsolute = std::max(tanhAbsolute, std::abs(y[lane] - exact));
            if (std::abs(in) <= 9.1 && in != 0.0)
                tanhRelative = std::max(tanhRelative, std::abs(y[lane] / exact - 1.0));
        }

        const double w = 0.475 * M_PI * n / points;
        DoublePair tangent, ratio;
        fastmath::tanAndRatio(pair(w, 0.475 * M_PI - w), tangent, ratio);
        for (int lane = 0; lane < 2; ++lane)
        {
            const double in = lane == 0 ? w : 0.475 * M_PI - w;
            if (in == 0.0)
                continue;
            const double exact = std::tan(in);
            tanRelative = std::max(tanRelative, std::abs(tangent.get(lane) / exact - 1.0));
            ratioRelative =
                std::max(ratioRelative, std::abs(ratio.get(lane) / (exact / (1.0 + exact)) - 1.0));
        }
    }
    EXPECT_LE(tanhRelative, 4.4e-11);
    EXPECT_LE(tanhAbsolute, 2.5e-8); // beyond 9.1, where it is +-1
    EXPECT_LE(tanRelative, 4e-13);
    EXPECT_LE(ratioRelative, 4e-13);
}

// The ladders' tanh times a scale: the scale folded into the rational, or the scale with x's
// sign beyond it; exact at 0, a NaN passed on, infinities and huge values as +-scale.
TEST(FastMath, LadderTanhTimesSpecialValues)
{
    using fastmath::DoublePair;
    const auto pair = [](double a, double b) { return DoublePair(_mm_setr_pd(a, b)); };
    const double dinf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double x, scale, expected;
    };
    const Case cases[]{{0.0, 0.3, 0.0},      {9.2, 0.3, 0.3},   {-9.2, 0.3, -0.3},   {dinf, 0.25, 0.25},
                       {-dinf, 0.25, -0.25}, {1e300, 2.0, 2.0}, {-3.4e38, 1.0, -1.0}};
    for (const auto& c : cases)
    {
        const DoublePair y = fastmath::tanhTimes(pair(c.x, 0.5), DoublePair(c.scale));
        EXPECT_EQ(y.get(0), c.expected) << c.x;
        EXPECT_NEAR(y.get(1), std::tanh(0.5) * c.scale, 1e-10 * c.scale) << c.x;
    }
    const DoublePair scaled = fastmath::tanhTimes(pair(0.7, -2.0), pair(0.3, 0.2));
    EXPECT_NEAR(scaled.get(0), std::tanh(0.7) * 0.3, 1e-11);
    EXPECT_NEAR(scaled.get(1), std::tanh(-2.0) * 0.2, 1e-11);
    EXPECT_TRUE(std::isnan(fastmath::tanh(pair(std::nan(""), 1.0)).get(0)));
}

TEST(FastMath, TanhSpecialValues)
{
    EXPECT_EQ(fastmath::tanh(0.0f), 0.0f);
    EXPECT_EQ(fastmath::tanh(inf), 1.0f);
    EXPECT_EQ(fastmath::tanh(-inf), -1.0f);
    EXPECT_EQ(fastmath::tanh(1e30f), 1.0f);
    EXPECT_EQ(fastmath::tanh(-std::numeric_limits<float>::max()), -1.0f);
    EXPECT_TRUE(std::isnan(fastmath::tanh(qnan)));
    EXPECT_EQ(fastmath::tanh(std::numeric_limits<float>::denorm_min()),
              std::numeric_limits<float>::denorm_min());
}
} // namespace
