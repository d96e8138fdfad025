#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the two button classes share: a rounded box with a border and centred
// bold text, one pixel smaller on every side while pressed.
namespace ButtonPainting
{
struct Look
{
    juce::Colour fill, border, text;
};

void paint(juce::Graphics& g, juce::Button& button, const Look& look, bool isDown);
} // namespace ButtonPainting
