#pragma once

#include <juce_graphics/juce_graphics.h>

// The parts of the editor's background that do not move with the sound: the copper
// scaffold and the grain tile, kept for the size they were rendered for.
struct BackgroundCache
{
    static constexpr int grainTileSize = 128;

    juce::Image scaffoldImage;
    juce::Image grainTile;
    int width = 0;
    int height = 0;

    // The still layers of a frame, composed for the content and kept by the painting between
    // frames: the layers under the glow (base, wash, scaffold, grain), the same with the
    // panels over them, and what both were composed from.
    struct FrameBase
    {
        float depth = 0.0f;
        juce::Rectangle<int> content, header, mainRow, filterRow, envelopeRow;
        // Held, not just compared, so that a newly rendered image can never take the
        // place of one these were composed from.
        juce::Image scaffold, grain;
    };
    juce::Image frameUnderlay;
    juce::Image frameBase;
    FrameBase frameBaseKey;

    // Renders both images when the size differs from the last one (or an image is missing);
    // an empty size keeps what is held. Called at construction and after every layout pass.
    void prepare(int newWidth, int newHeight);
};
