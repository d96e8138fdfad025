#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The copper rotary knob and the knob's small value box. Everything it does not
// paint itself keeps the base look.
class ProceduralDarkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ProceduralDarkLookAndFeel() = default;
    ~ProceduralDarkLookAndFeel() override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;

    // "Arial" is not installed on every platform; it resolves to the embedded
    // metric-compatible face so text measures the same everywhere.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProceduralDarkLookAndFeel)
};
