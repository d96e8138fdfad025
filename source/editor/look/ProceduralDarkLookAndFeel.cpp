/*
 * Paints a rotary knob from stacked circles: a darkened shadow disc, a full-range track arc, a
 * copper arc up to the current value, a gradient body with a thin highlight ring, and a pointer
 * rotated to the value. Every size comes from the smaller side of the slider's box, so the knob
 * stays round. The value box keeps the base label and only gets a smaller font. Typeface lookup
 * tries the embedded faces first and otherwise falls back to the base look.
 */
#include "editor/look/ProceduralDarkLookAndFeel.h"

#include "compat/JuceCompat.h"
#include "editor/look/Palette.h"

namespace
{
// Knob proportions, relative to the side d of the square the knob is drawn in.
constexpr float strokeProportion = 0.06f;
constexpr float minStrokeThickness = 1.8f;
constexpr float shadowRadiusProportion = 0.98f;  // of the half side r
constexpr float arcRadiusProportion = 0.9f;      // of r
constexpr float bodyInsetStrokes = 0.85f;        // the body sits this many strokes inside the arc
constexpr float pointerLengthProportion = 0.68f; // of the body radius
constexpr float pointerWidthProportion = 0.028f;
constexpr float minPointerWidth = 1.3f;
constexpr float shadowDarkening = 0.35f;
constexpr float ringBrightening = 0.22f;
constexpr float valueBoxFontHeight = 10.0f;
} // namespace

ProceduralDarkLookAndFeel::~ProceduralDarkLookAndFeel() = default;

void ProceduralDarkLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float rotaryStartAngle,
                                                 float rotaryEndAngle, juce::Slider&)
{
    const auto box = juce::Rectangle<int>(x, y, width, height).toFloat();
    // The knob lives in the largest square centred in the box; the longer side's extra space is
    // left empty.
    const float d = juce::jmin(box.getWidth(), box.getHeight());
    const auto square = juce::Rectangle<float>(d, d).withCentre(box.getCentre());
    const float cx = square.getCentreX();
    const float cy = square.getCentreY();

    const float r = 0.5f * d;
    // With d = 100: r = 50, t = 6, ra = 45, rb = 45 - 5.1 = 39.9, pointerLength ≈ 27.1, pw = 2.8.
    // Below d = 30 the stroke stays at 1.8, and below d ≈ 46.4 the pointer stays 1.3 wide.
    const float t = juce::jmax(strokeProportion * d, minStrokeThickness);
    const float ra = arcRadiusProportion * r;
    const float rb = ra - bodyInsetStrokes * t;
    const float pointerLength = pointerLengthProportion * rb;
    const float pw = juce::jmax(pointerWidthProportion * d, minPointerWidth);
    // This is a linear blend of the two angles: sliderPos 0 gives the start angle, 1 the end angle
    // and 0.5 the angle halfway between.
    const float valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const auto trackColour = juce::Colour(Palette::knobTrack);

    const float shadowRadius = shadowRadiusProportion * r;
    // The shadow is filled first so that everything else paints over it. At d = 100 the arc's
    // outer edge is 45 + 3 = 48, so a 1-pixel rim of the 49-radius shadow shows around it.
    g.setColour(trackColour.darker(shadowDarkening));
    g.fillEllipse(cx - shadowRadius, cy - shadowRadius, 2.0f * shadowRadius, 2.0f * shadowRadius);

    const juce::PathStrokeType arcStroke(t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, ra, ra, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(trackColour);
    g.strokePath(track, arcStroke);

    juce::Path valueArc;
    // The value arc uses the same radius and stroke as the track, so the copper covers the track
    // exactly from the start angle to the value.
    valueArc.addCentredArc(cx, cy, ra, ra, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour(juce::Colour(Palette::copper));
    g.strokePath(valueArc, arcStroke);

    g.setGradientFill(juce::ColourGradient(juce::Colour(Palette::knobBodyTop), cx, cy - rb,
                                           juce::Colour(Palette::knobBodyBottom), cx, cy + rb, false));
    g.fillEllipse(cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);

    g.setColour(trackColour.brighter(ringBrightening));
    // The ring is inset by 1 pixel so that its 1-pixel stroke falls inside the body's edge.
    g.drawEllipse(cx - rb + 1.0f, cy - rb + 1.0f, 2.0f * rb - 2.0f, 2.0f * rb - 2.0f, 1.0f);

    juce::Path pointer;
    // The pointer is built at the origin, pointing up from the centre over pointerLength. The
    // transform then turns it to the value angle and moves it to the knob's centre.
    pointer.addRoundedRectangle(-0.5f * pw, -pointerLength, pw, pointerLength, 0.5f * pw);
    g.setColour(juce::Colour(Palette::knobPointer));
    g.fillPath(pointer, juce::AffineTransform::rotation(valueAngle).translated(cx, cy));
}

juce::Label* ProceduralDarkLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The base class builds the label with its usual behaviour, and only the font is replaced.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox(slider);
    label->setFont(compat::makeFont(valueBoxFontHeight, juce::Font::plain));
    return label;
}

juce::Typeface::Ptr ProceduralDarkLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    // A null result from the embedded lookup falls through to the base class's typeface.
    if (auto face = compat::embeddedTypefaceFor(font.getTypefaceName(), font.getStyleFlags()))
        return face;

    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}
