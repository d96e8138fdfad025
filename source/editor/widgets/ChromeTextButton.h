#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preset bar's push button: dark fill, thin border that warms under the mouse,
// dimmed when disabled, one pixel smaller while pressed.
class ChromeTextButton : public juce::TextButton
{
public:
    ChromeTextButton() = default;
    ~ChromeTextButton() override;

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChromeTextButton)
};
