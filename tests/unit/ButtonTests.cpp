/*
 * Paints the two button widgets into images, one per listed state, and samples pixels from each
 * image. It checks the top and left border rows, a point inside the fill and the text area against
 * the state's expected colours, within small channel tolerances. The case table feeds a
 * parameterised suite whose readable case names become test names.
 */
#include <gtest/gtest.h>

#include "editor/widgets/ChromeTextButton.h"
#include "editor/widgets/SnapToggleButton.h"
#include "unit/PaintTestSupport.h"

namespace
{
enum class Kind
{
    chrome,
    toggle
};

// One painted state: the widget kind, the enabled, toggle, mouse-over and pressed flags, and the
// fill, border and text colours it must show.
struct ButtonCase
{
    const char* name;
    Kind kind;
    bool enabled, on, highlighted, down;
    juce::uint32 fill, border, text;
};

// Colours that a button state must show, fill, border and text, as ARGB.
const ButtonCase buttonCases[] = {
    {"chrome", Kind::chrome, true, false, false, false, 0xff1a1816, 0xff322e2a, 0xff9a948c},
    {"chrome under the mouse", Kind::chrome, true, false, true, false, 0xff1a1816, 0xff9a7d52, 0xff9a948c},
    {"chrome pressed under the mouse", Kind::chrome, true, false, true, true, 0xff1a1816, 0xff9a7d52,
     0xff9a948c},
    {"chrome disabled", Kind::chrome, false, false, false, false, 0x8c1a1816, 0x73322e2a, 0x599a948c},
    {"chrome disabled under the mouse", Kind::chrome, false, false, true, false, 0x8c1a1816, 0x739a7d52,
     0x599a948c},
    {"toggle off", Kind::toggle, true, false, false, false, 0xff1a1816, 0xff322e2a, 0xff9a948c},
    {"toggle off under the mouse", Kind::toggle, true, false, true, false, 0xff1a1816, 0xff322e2a,
     0xff9a948c},
    {"toggle on", Kind::toggle, true, true, false, false, 0xffc4a574, 0xffcaae82, 0xff0c0a09},
    {"toggle on and pressed", Kind::toggle, true, true, false, true, 0xffc4a574, 0xffcaae82, 0xff0c0a09},
    {"toggle on, disabled, under the mouse", Kind::toggle, false, true, true, false, 0xffc4a574, 0xffcaae82,
     0xff0c0a09},
};

constexpr int buttonWidth = 60;
constexpr int buttonHeight = 22;
// Largest channel distance allowed for the border and fill samples. The text check allows more.
constexpr int tolerance = 3;

// Builds the widget, sets its text, size, enabled flag and toggle state without notifying
// listeners, and then calls paintButton directly. Mouse-over and pressed therefore come from the
// case, not from real mouse state. The static_cast reaches the concrete type's paintButton.
juce::Image paintButton(const ButtonCase& c)
{
    std::unique_ptr<juce::Button> button;
    if (c.kind == Kind::chrome)
        button = std::make_unique<ChromeTextButton>();
    else
        button = std::make_unique<SnapToggleButton>();

    button->setButtonText("SAVE");
    button->setBounds(0, 0, buttonWidth, buttonHeight);
    button->setEnabled(c.enabled);
    button->setToggleState(c.on, juce::dontSendNotification);

    auto image = paint_test::blankImage(buttonWidth, buttonHeight);
    juce::Graphics g(image);
    if (c.kind == Kind::chrome)
        static_cast<ChromeTextButton&>(*button).paintButton(g, c.highlighted, c.down);
    else
        static_cast<SnapToggleButton&>(*button).paintButton(g, c.highlighted, c.down);
    return image;
}
} // namespace

class ButtonLook : public ::testing::TestWithParam<ButtonCase>
{
};

TEST_P(ButtonLook, PaintsTheColoursOfItsState)
{
    const auto& c = GetParam();
    const auto image = paintButton(c);
    const juce::Colour fill(c.fill), border(c.border), text(c.text);

    // Pressed buttons are one pixel smaller on every side.
    const int edge = c.down ? 1 : 0;
    // Samples are taken at the horizontal middle, so the text never covers the border samples.
    const int middleX = buttonWidth / 2;

    // The border's row is also half covered by the fill underneath it.
    const auto halfFill = fill.withMultipliedAlpha(0.5f);
    // The expected border pixel is the border colour over the half-alpha fill, inset by one pixel
    // when pressed.
    EXPECT_LE(
        paint_test::channelDistance(image.getPixelAt(middleX, edge), paint_test::over(border, halfFill)),
        tolerance)
        << "top border";
    EXPECT_LE(paint_test::channelDistance(image.getPixelAt(edge, buttonHeight / 2),
                                          paint_test::over(border, halfFill)),
              tolerance)
        << "left border";
    if (c.down)
    {
        // The pressed inset leaves the outermost top row and left column fully transparent.
        EXPECT_EQ(image.getPixelAt(middleX, 0).getAlpha(), 0) << "outside a pressed button";
        EXPECT_EQ(image.getPixelAt(0, buttonHeight / 2).getAlpha(), 0) << "outside a pressed button";
    }

    // Three pixels in from the edge lies clear of the border and of any text, so the pixel should
    // be the plain fill.
    EXPECT_LE(paint_test::channelDistance(image.getPixelAt(edge + 3, buttonHeight / 2), fill), tolerance)
        << "fill";

    // The text: the pixel nearest to the text colour over the fill is that colour.
    const auto expectedText = paint_test::over(text, fill);
    // 256 is only a starting value for the minimum search. The loop stays 4 px inside the top and
    // bottom edges and 10 px inside the sides to avoid the border. Anti-aliased glyph edges rarely
    // hit the exact colour, so the text check allows a distance of 12 rather than 3.
    int nearest = 256;
    for (int y = 4; y < buttonHeight - 4; ++y)
        for (int x = 10; x < buttonWidth - 10; ++x)
            nearest = juce::jmin(nearest, paint_test::channelDistance(image.getPixelAt(x, y), expectedText));
    EXPECT_LE(nearest, 12) << "text";
}

INSTANTIATE_TEST_SUITE_P(
    States, ButtonLook, ::testing::ValuesIn(buttonCases),
    [](const ::testing::TestParamInfo<ButtonCase>& info)
    {
        juce::String name(info.param.name);
        // Keeps lowercase letters and spaces, then turns spaces into underscores, because test
        // names may contain only letters, digits and underscores. For example, "toggle on,
        // disabled, under the mouse" becomes toggle_on_disabled_under_the_mouse.
        return name.retainCharacters("abcdefghijklmnopqrstuvwxyz ").replace(" ", "_").toStdString();
    });
