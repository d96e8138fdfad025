/*
 * Shows a pad whose puck stands for two values. Clicks and drags map the mouse position to 0..1
 * values and send them through two parameter attachments. Parameter changes arrive back through
 * the attachment callbacks. A 60 Hz timer repaints the pad. Each paint reads the newest 256
 * samples from the processor's scope ring, draws them as a trace, and updates the smoothed public
 * level that drives the glow.
 */
#include "editor/widgets/XyExplorer.h"

#include "compat/JuceCompat.h"
#include "editor/look/Palette.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr int repaintRateHz = 60;
constexpr int scopePoints = 256;
constexpr float scopeHeightProportion = 0.42f; // full scale, of the inner height
constexpr float levelKeep = 0.82f;             // per paint: the level's fall while silent
constexpr float levelRise = 0.18f;             // per paint: the share of the new peak
constexpr float glowGain = 2.2f;
constexpr float traceWarmth = 0.45f; // how far the trace warms towards the light tint
constexpr float cornerSize = 6.0f;
constexpr float captionHeight = 9.0f;
constexpr float captionStripHeight = 14.0f;
constexpr float puckRingDiameter = 20.0f;
constexpr float puckDotDiameter = 8.0f;

// Non-negative remainder, so the oldest point's slot wraps into the ring.
int ringSlot(int index)
{
    // The index can be negative. For example, -3 maps to size - 3 instead of the negative
    // remainder that % alone would give.
    return ((index % ScopeHistory::size) + ScopeHistory::size) % ScopeHistory::size;
}
} // namespace

XyExplorer::XyExplorer(OrvexAudioProcessor& processor) : audioProcessor(processor)
{
    startTimerHz(repaintRateHz);
}

XyExplorer::~XyExplorer()
{
    // The timer stops first so no more repaints are queued. Then the attachments, whose callbacks
    // capture this, are detached while the object is still whole.
    stopTimer();
    yAttachment.reset();
    xAttachment.reset();
}

void XyExplorer::setParameters(juce::RangedAudioParameter& xParameter, juce::RangedAudioParameter& yParameter)
{
    // The callbacks run when the parameter changes from elsewhere, such as host automation. They
    // store the value and repaint. No undo manager is used.
    xAttachment = std::make_unique<juce::ParameterAttachment>(
        xParameter,
        [this](float newValue)
        {
            xValue = newValue;
            repaint();
        },
        nullptr);
    yAttachment = std::make_unique<juce::ParameterAttachment>(
        yParameter,
        [this](float newValue)
        {
            yValue = newValue;
            repaint();
        },
        nullptr);

    // The attachments are not asked for an initial update, so the current values are read directly
    // here.
    xValue = xParameter.getValue();
    yValue = yParameter.getValue();
    repaint();
}

void XyExplorer::mouseDown(const juce::MouseEvent& event)
{
    setFromMouse(event.position);
}

void XyExplorer::mouseDrag(const juce::MouseEvent& event)
{
    setFromMouse(event.position);
}

void XyExplorer::setFromMouse(juce::Point<float> position)
{
    const int width = getWidth();
    const int height = getHeight();
    // A zero-sized pad would divide by zero below, so the event is ignored.
    if (width <= 0 || height <= 0)
        return;

    // X grows to the right and Y grows upward. On a 200 by 200 pad, a click at (50, 50) gives x =
    // 0.25 and y = 0.75. Drags past the edge clamp to 0 or 1.
    xValue = juce::jlimit(0.0f, 1.0f, position.x / (float)width);
    yValue = juce::jlimit(0.0f, 1.0f, 1.0f - position.y / (float)height);

    // Before setParameters is called the attachments are null, and the puck only moves locally.
    if (xAttachment != nullptr)
        xAttachment->setValueAsCompleteGesture(xValue);
    if (yAttachment != nullptr)
        yAttachment->setValueAsCompleteGesture(yValue);

    repaint();
}

void XyExplorer::resized()
{
    repaint();
}

void XyExplorer::timerCallback()
{
    // The timer keeps the scope moving even when no parameter changes.
    repaint();
}

void XyExplorer::paint(juce::Graphics& g)
{
    const float x = 1.0f;
    const float y = 1.0f;
    // The inner area leaves a 1-pixel margin on every side and never goes below zero size.
    const float w = juce::jmax((float)getWidth() - 2.0f, 0.0f);
    const float h = juce::jmax((float)getHeight() - 2.0f, 0.0f);
    const juce::Rectangle<float> inner(x, y, w, h);
    const float centreX = x + w * 0.5f;
    const float centreY = y + h * 0.5f;
    const float bottom = y + h;
    const float px = x + xValue * w;
    const float py = y + (1.0f - yValue) * h;

    g.setGradientFill(juce::ColourGradient(juce::Colour(Palette::padBackgroundTop), x, y,
                                           juce::Colour(Palette::padBackgroundBottom), x, bottom, false));
    g.fillRoundedRectangle(inner, cornerSize);

    // The audio thread writes the ring meanwhile: the index is taken once, with acquire
    // order, and a frame that mixes two blocks is accepted.
    auto& scope = audioProcessor.scopeHistory;
    const int newest = scope.writeIndex.load(std::memory_order_acquire);
    const float amplitude = h * scopeHeightProportion;
    // The last of the 256 points sits at 255 steps, one step short of the right edge.
    const float step = w / (float)scopePoints;

    juce::Path trace;
    trace.preallocateSpace(3 * scopePoints + 8);
    float peak = 0.0f;
    float lastX = x;
    for (int i = 0; i < scopePoints; ++i)
    {
        // The window ends just before newest. For example, with newest = 10, i = 255 reads slot 9
        // and i = 0 reads the slot for -246, wrapped into the ring.
        const auto k = (size_t)ringSlot(newest - scopePoints + i);
        const float s =
            (scope.left[k].load(std::memory_order_relaxed) + scope.right[k].load(std::memory_order_relaxed)) *
            0.5f;
        peak = juce::jmax(peak, std::abs(s));

        lastX = x + (float)i * step;
        // Only the drawn point is clamped to the pad's range. The peak above uses the unclamped
        // sample.
        const float pointY = centreY - juce::jlimit(-1.0f, 1.0f, s) * amplitude;
        if (i == 0)
            trace.startNewSubPath(lastX, pointY);
        else
            trace.lineTo(lastX, pointY);
    }

    // This is a one-pole smoother that runs once per paint. From 0, a steady peak of 1 gives 0.18
    // and then 0.3276, and it settles at the peak itself. In silence the level falls by 0.82 each
    // paint.
    level = level * levelKeep + peak * levelRise;
    // The glow reaches full strength once level is about 0.4545.
    const float glow = juce::jlimit(0.0f, 1.0f, level * glowGain);

    // The trace warms with the mean of x and y. At x = y = 1 the colour is 45 % of the way to the
    // light tint.
    const auto traceColour =
        juce::Colour(Palette::copper)
            .interpolatedWith(juce::Colour(Palette::copperLight),
                              juce::jlimit(0.0f, 1.0f, (xValue + yValue) * 0.5f) * traceWarmth);

    // The shape is closed down to the centre line. Because the gradient is fully transparent from
    // the centre line down, only the parts of the trace above the centre are shaded.
    juce::Path fill(trace);
    fill.lineTo(lastX, centreY);
    fill.lineTo(x, centreY);
    fill.closeSubPath();
    g.setGradientFill(juce::ColourGradient(traceColour.withAlpha(0.28f * glow + 0.06f), x,
                                           centreY - amplitude, traceColour.withAlpha(0.0f), x, centreY,
                                           false));
    g.fillPath(fill);

    g.setColour(traceColour.withAlpha(0.42f * glow + 0.14f));
    // A wide faint stroke goes first, and a narrow brighter one is drawn over it, giving a glow
    // around the line.
    g.strokePath(trace,
                 juce::PathStrokeType(3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(traceColour.withAlpha(0.58f * glow + 0.32f));
    g.strokePath(trace,
                 juce::PathStrokeType(1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float dashes[] = {4.0f, 4.0f};
    g.setColour(traceColour.withAlpha(0.35f));
    g.drawDashedLine({x, centreY, x + w, centreY}, dashes, 2, 1.0f);
    g.drawDashedLine({centreX, y, centreX, bottom}, dashes, 2, 1.0f);

    g.setColour(juce::Colour(Palette::border));
    g.drawRoundedRectangle(inner, cornerSize, 1.25f);
    g.setColour(traceColour.withAlpha(0.65f));
    // The tinted outline sits 0.75 pixels outside the border, with a corner radius grown by the
    // same amount.
    g.drawRoundedRectangle({x - 0.75f, y - 0.75f, juce::jmax(w + 1.5f, 0.0f), juce::jmax(h + 1.5f, 0.0f)},
                           cornerSize + 0.75f, 0.85f);

    g.setColour(juce::Colour(Palette::padCaption));
    g.setFont(compat::makeFont(captionHeight, juce::Font::plain));
    // On a pad shorter than the strip, the caption's box shrinks to the pad's height.
    const float stripHeight = juce::jmin(h, captionStripHeight);
    g.drawText("HARMONIC BLOOM (X)", juce::Rectangle<float>(x, bottom - stripHeight, w, stripHeight),
               juce::Justification::centred, true);
    {
        juce::Graphics::ScopedSaveState state(g);
        // The text is turned a quarter turn counter-clockwise about a point 8 pixels inside the
        // left edge, so it reads bottom to top. The saved state restores the transform afterwards.
        g.addTransform(
            juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, x + 8.0f, centreY));
        g.drawText("SPATIAL SPREAD (Y)", juce::Rectangle<float>(x - 40.0f, centreY - 50.0f, 100.0f, 100.0f),
                   juce::Justification::centred, true);
    }

    // The halo's radius grows from 14 in silence to 20 at full glow.
    const float haloRadius = 6.0f * glow + 14.0f;
    g.setColour(traceColour.withAlpha(0.18f * glow + 0.1f));
    g.fillEllipse(px - haloRadius, py - haloRadius, 2.0f * haloRadius, 2.0f * haloRadius);

    g.setColour(traceColour.withAlpha(0.55f));
    g.drawEllipse(juce::Rectangle<float>(puckRingDiameter, puckRingDiameter).withCentre({px, py}), 1.5f);

    g.setColour(traceColour);
    g.fillEllipse(juce::Rectangle<float>(puckDotDiameter, puckDotDiameter).withCentre({px, py}));
}
