#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's bands, computed from its size by integer arithmetic. The bands are not
// components: the background paints panels and the title into them.
struct EditorLayout
{
    juce::Rectangle<int> content;
    juce::Rectangle<int> header;
    juce::Rectangle<int> body;
    juce::Rectangle<int> mainRow;
    juce::Rectangle<int> filterRow;
    juce::Rectangle<int> envelopeRow;
    juce::Rectangle<int> xyPad;
    juce::Rectangle<int> footer;
    juce::Rectangle<int> keyboardStrip; // empty outside the standalone app

    static constexpr int keyboardHeight = 72;
    static constexpr int topGap = 8;
    static constexpr int headerHeight = 48;
    static constexpr int headerGap = 8;
    static constexpr int sideMargin = 10;
    static constexpr int mainRowHeight = 304;
    static constexpr int filterRowOffset = 312;
    static constexpr int filterRowHeight = 128;
    static constexpr int envelopeRowOffset = 448;
    static constexpr int envelopeRowMinHeight = 161;
    static constexpr int envelopeRowSlack = 478;
    static constexpr int xyColumnWidth = 292;
    static constexpr int xyPadSize = 284;
    static constexpr int footerHeight = 18;
    static constexpr int footerOffset = 26;

    // Bands for a window of the given size; with the keyboard the strip comes off the bottom.
    static EditorLayout compute(int width, int height, bool withKeyboard);
};
