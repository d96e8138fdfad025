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
    // frames: the base gradient alone, the layers under the glow (base, wash, scaffold, grain),
    // the same with the panels over them, and what all three were composed from. The images
    // live as long as the content keeps its size; a new wash is painted into them in place.
    struct FrameBase
    {
        juce::Colour wash;
        juce::Rectangle<int> content, header, mainRow, filterRow, envelopeRow;
        // Held, not just compared, so that a newly rendered image can never take the
        // place of one these were composed from.
        juce::Image scaffold, grain;
    };
    juce::Image frameGround;
    // The grain tile as drawn at its opacity: drawn at full opacity it gives the same pixels.
    juce::Image frameGrain;
    juce::Image frameUnderlay;
    juce::Image frameBase;
    FrameBase frameBaseKey;

    // What a new wash paints again: the part of the content that the wash reaches, and the clips
    // that keep the layers to it (the scaffold's only where it has visible pixels, the panels'
    // only where frameBase is ever shown). Worked out whenever everything is composed.
    struct WashRepaint
    {
        juce::RectangleList<int> area, baseArea;
        juce::Path clip, scaffoldClip, baseClip;
    };
    WashRepaint washRepaint;

    // Renders both images when the size differs from the last one (or an image is missing);
    // an empty size keeps what is held. Called at construction and after every layout pass.
    void prepare(int newWidth, int newHeight);
};
