#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A two-state button that is copper while on. Every click flips it.
class SnapToggleButton : public juce::ToggleButton
{
public:
    SnapToggleButton();
    ~SnapToggleButton() override;

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SnapToggleButton)
};
