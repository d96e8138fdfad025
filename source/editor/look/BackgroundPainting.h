#pragma once

#include "editor/EditorLayout.h"
#include "editor/look/BackgroundCache.h"

#include <juce_graphics/juce_graphics.h>

// Everything behind the editor's controls. x and y are the pad position ("depth",
// "girth") and level the pad's output level; each is clamped to 0..1 here. The layers
// that do not move with the sound are kept in the cache between frames.
void paintBackground(BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout, float x, float y,
                     float level);

// The same picture with every layer drawn afresh.
void paintBackgroundUncached(const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout,
                             float x, float y, float level);

// One section panel: a rounded diagonal gradient with an accent strip down its left edge.
void drawSectionPanel(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour accent, juce::Colour fill);

// Replaces the cache's scaffold with one rendered for this size.
void renderScaffold(BackgroundCache& cache, int width, int height);
