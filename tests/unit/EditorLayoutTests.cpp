/*
 * Calls EditorLayout::compute for several window sizes, with and without the keyboard strip, and
 * compares each band rectangle with a hand-written expectation. Each case names itself, so a
 * failure points at the size that broke.
 */
#include <gtest/gtest.h>

#include "editor/EditorLayout.h"

namespace
{
using R = juce::Rectangle<int>;

struct LayoutCase
{
    const char* name;
    int width, height;
    bool withKeyboard;
    EditorLayout expected;
};

// Builds an expected layout field by field. The arguments follow the order of the fields.
EditorLayout make(R content, R header, R body, R mainRow, R filterRow, R envelopeRow, R xyPad, R footer,
                  R keyboardStrip)
{
    EditorLayout l;
    l.content = content;
    l.header = header;
    l.body = body;
    l.mainRow = mainRow;
    l.filterRow = filterRow;
    l.envelopeRow = envelopeRow;
    l.xyPad = xyPad;
    l.footer = footer;
    l.keyboardStrip = keyboardStrip;
    return l;
}

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayoutBands : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutBands, MatchExpectedRectangles)
{
    const auto& c = GetParam();
    // compute is a pure function of width, height and the keyboard flag, so no editor or component
    // is needed.
    const auto l = EditorLayout::compute(c.width, c.height, c.withKeyboard);
    const auto& e = c.expected;
    EXPECT_EQ(l.content, e.content);
    EXPECT_EQ(l.header, e.header);
    EXPECT_EQ(l.body, e.body);
    EXPECT_EQ(l.mainRow, e.mainRow);
    EXPECT_EQ(l.filterRow, e.filterRow);
    EXPECT_EQ(l.envelopeRow, e.envelopeRow);
    EXPECT_EQ(l.xyPad, e.xyPad);
    EXPECT_EQ(l.footer, e.footer);
    EXPECT_EQ(l.keyboardStrip, e.keyboardStrip);
}

// Worked numbers for 750×703 without the keyboard: bands are inset 10 on each side (width 730),
// and the footer sits at 703 − 26 = 677. The 284-wide pad is centred at (750 − 284)/2 = 233. With
// the keyboard at 773 high, the strip takes the bottom 72 and content becomes 701. In the narrow
// case, 14 − 20 = −6 wide bands and a pad at (14 − 284)/2 = −135. In the tiny case the strip is
// cut to the 50-pixel window, content is 0 high, and the footer lands at −26.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LayoutBands,
    ::testing::Values(LayoutCase{"plugin_750x703", 750, 703, false,
                                 make({0, 0, 750, 703}, {10, 8, 730, 48}, {0, 64, 750, 639},
                                      {10, 64, 730, 304}, {10, 376, 730, 128}, {10, 512, 730, 161},
                                      {233, 72, 284, 284}, {10, 677, 730, 18}, {})},
                      LayoutCase{"standalone_750x773", 750, 773, true,
                                 make({0, 0, 750, 701}, {10, 8, 730, 48}, {0, 64, 750, 637},
                                      {10, 64, 730, 304}, {10, 376, 730, 128}, {10, 512, 730, 161},
                                      {233, 72, 284, 284}, {10, 675, 730, 18}, {0, 701, 750, 72})},
                      // Outside the standalone app the envelope row takes the extra height (736 - 478).
                      LayoutCase{"plugin_taller", 750, 800, false,
                                 make({0, 0, 750, 800}, {10, 8, 730, 48}, {0, 64, 750, 736},
                                      {10, 64, 730, 304}, {10, 376, 730, 128}, {10, 512, 730, 258},
                                      {233, 72, 284, 284}, {10, 774, 730, 18}, {})},
                      LayoutCase{"standalone_taller", 750, 900, true,
                                 make({0, 0, 750, 828}, {10, 8, 730, 48}, {0, 64, 750, 764},
                                      {10, 64, 730, 304}, {10, 376, 730, 128}, {10, 512, 730, 161},
                                      {233, 72, 284, 284}, {10, 802, 730, 18}, {0, 828, 750, 72})},
                      // The keyboard strip never exceeds the window and leaves an empty content area.
                      LayoutCase{"standalone_tiny", 750, 50, true,
                                 make({0, 0, 750, 0}, {10, 0, 730, 0}, {0, 0, 750, 0}, {10, 0, 730, 304},
                                      {10, 312, 730, 128}, {10, 448, 730, 161}, {233, 8, 284, 284},
                                      {10, -26, 730, 18}, {0, 0, 750, 50})},
                      // Narrow windows give negative band widths; setBounds turns them into 0 later.
                      LayoutCase{"plugin_narrow", 14, 703, false,
                                 make({0, 0, 14, 703}, {10, 8, -6, 48}, {0, 64, 14, 639}, {10, 64, -6, 304},
                                      {10, 376, -6, 128}, {10, 512, -6, 161}, {-135, 72, 284, 284},
                                      {10, 677, -6, 18}, {})}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
