#include "editor/look/BackgroundPainting.h"

#include "compat/JuceCompat.h"
#include "editor/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour copper{Palette::copper};
const juce::Colour copperLight{Palette::copperLight};
const juce::Colour transparent{juce::Colours::transparentBlack};

const juce::Colour contentTop{0xff0a0908};
const juce::Colour contentBottom{0xff100e0c};
const juce::Colour keyboardStripBottom{Palette::darkestGround};
const juce::Colour keyboardStripTop = keyboardStripBottom.brighter(0.06f);
const juce::Colour panelStart{0xff1a1612};
const juce::Colour panelFill = juce::Colour(0xff12100e).withAlpha(0.88f);
const juce::Colour panelBorder = juce::Colour(Palette::border).withAlpha(0.85f);
const juce::Colour stripSeparator = juce::Colour(Palette::border).withAlpha(0.5f);
const juce::Colour footerText{0xff6a6560};

const juce::Colour headerAccent{Palette::copperPale};
const juce::Colour mainRowAccent = copper;
const juce::Colour filterRowAccent{0xff9a7d52};
const juce::Colour envelopeRowAccent{Palette::copperPale};

constexpr float grainOpacity = 0.38f;
constexpr float glowTintShare = 0.45f;
constexpr float footerFontHeight = 10.0f;
constexpr const char* footerTitle = "THE ORVEX // HARMONIC SCAFFOLD SYNTH";

// The grain must look the same in every instance and after every resize.
constexpr juce::int64 grainSeed = 0x4F525658;
constexpr float grainAlphaScale = 0.11f;
constexpr float grainAlphaMin = 0.02f;
constexpr float grainAlphaMax = 0.09f;

// Column fractions of the guide lines, as decimals rather than exact ratios.
constexpr float guideFractions[] = {1.0f, 0.5f, 0.333f, 0.25f, 0.2f, 0.166f, 0.142f, 0.125f};
constexpr int scaffoldEllipses = 7;
constexpr int starSpokes = 12;
constexpr float twoPi = 6.2831855f;
constexpr int seamWidth = 2;

// A value that is not a number would poison every gradient it reaches: treat it as 0.
float unitClamp(float v)
{
    return std::isnan(v) ? 0.0f : juce::jlimit(0.0f, 1.0f, v);
}

bool hasArea(juce::Rectangle<int> r)
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}

void fillVerticalGradient(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top,
                          juce::Colour bottom)
{
    g.setGradientFill(
        juce::ColourGradient(top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false));
    g.fillRect(area);
}
} // namespace

void drawSectionPanel(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour accent, juce::Colour fill)
{
    const juce::Rectangle<float> p(area.getX() + 2.0f, area.getY() + 2.0f,
                                   std::max(0.0f, area.getWidth() - 4.0f),
                                   std::max(0.0f, area.getHeight() - 4.0f));
    // A gradient over an empty area would be degenerate, and such a fill paints nothing.
    if (!p.isEmpty())
    {
        g.setGradientFill(juce::ColourGradient(panelStart, p.getX(), p.getY(), fill.darker(0.08f),
                                               p.getRight(), p.getBottom(), false));
        g.fillRoundedRectangle(p, 8.0f);
    }

    const float m = std::min(p.getWidth(), 4.0f);
    const juce::Rectangle<float> strip(p.getX(), p.getY() + 6.0f, m, std::max(0.0f, p.getHeight() - 12.0f));
    if (!strip.isEmpty())
    {
        g.setGradientFill(juce::ColourGradient(accent.brighter(0.25f), p.getX(), strip.getY(),
                                               accent.darker(0.15f), p.getX(), strip.getBottom(), false));
        g.fillRoundedRectangle(strip, 2.0f);
    }

    g.setColour(panelBorder);
    g.drawRoundedRectangle({p.getX() + m, p.getY(), p.getWidth() - m, p.getHeight()}, 8.0f, 1.25f);

    g.setColour(accent.withAlpha(0.4f));
    g.drawRoundedRectangle({p.getX() + m - 0.5f, p.getY() - 0.5f, std::max(0.0f, p.getWidth() - m + 1.0f),
                            std::max(0.0f, p.getHeight() + 1.0f)},
                           8.5f, 0.75f);
}

namespace
{
struct Inputs
{
    float X, Y, L;
};

// Steps that never change with the sound: base, copper wash (it follows X only), scaffold, grain.
void paintUnderlay(const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout, float X)
{
    const auto content = layout.content.toFloat();
    fillVerticalGradient(g, content, contentTop, contentBottom);

    // A copper wash from the lower-left corner that brightens with the bloom depth.
    g.setGradientFill(juce::ColourGradient(copper.withAlpha(0.05f * X + 0.07f), content.getX(),
                                           content.getBottom(), transparent, content.getCentreX(),
                                           content.getCentreY(), false));
    g.fillRect(content);

    if (cache.scaffoldImage.isValid())
        g.drawImageAt(cache.scaffoldImage, layout.content.getX(), layout.content.getY());

    if (cache.grainTile.isValid())
    {
        g.setOpacity(grainOpacity);
        for (int ty = layout.content.getY(); ty < layout.content.getBottom();
             ty += BackgroundCache::grainTileSize)
            for (int tx = layout.content.getX(); tx < layout.content.getRight();
                 tx += BackgroundCache::grainTileSize)
                g.drawImageAt(cache.grainTile, tx, ty);
        g.setOpacity(1.0f);
    }
}

float glowRadius(const EditorLayout& layout, float Y)
{
    return (0.2f * Y + 0.65f) * (float)std::max(layout.xyPad.getWidth(), layout.xyPad.getHeight());
}

// The glow behind the pad, which follows the output level and the XY position.
void paintGlow(juce::Graphics& g, const EditorLayout& layout, Inputs in)
{
    if (!hasArea(layout.xyPad))
        return;

    const auto pad = layout.xyPad.toFloat();
    const float cx = pad.getCentreX();
    const float cy = pad.getCentreY();
    const float r = glowRadius(layout, in.Y);

    g.setGradientFill(
        juce::ColourGradient(copper.withAlpha(0.22f * in.L + 0.06f), cx, cy, transparent, cx, cy + r, true));
    g.fillEllipse(cx - r, cy - 0.85f * r, 2.0f * r, 1.7f * r);

    const auto tint = copper.interpolatedWith(copperLight, glowTintShare * unitClamp((in.X + in.Y) / 2.0f));
    const float r2 = 0.55f * r;
    g.setGradientFill(
        juce::ColourGradient(tint.withAlpha(0.08f * in.X + 0.1f), cx, cy, transparent, cx, cy + r2, true));
    g.fillEllipse(cx - r2, cy - r2, 2.0f * r2, 2.0f * r2);
}

void paintPanels(juce::Graphics& g, const EditorLayout& layout)
{
    if (hasArea(layout.header))
        drawSectionPanel(g, layout.header.toFloat(), headerAccent, panelFill);
    drawSectionPanel(g, layout.mainRow.toFloat(), mainRowAccent, panelFill);
    drawSectionPanel(g, layout.filterRow.toFloat(), filterRowAccent, panelFill);
    drawSectionPanel(g, layout.envelopeRow.toFloat(), envelopeRowAccent, panelFill);
}

void paintStripAndFooter(juce::Graphics& g, const EditorLayout& layout)
{
    if (hasArea(layout.keyboardStrip))
    {
        const auto strip = layout.keyboardStrip.toFloat();
        fillVerticalGradient(g, strip, keyboardStripTop, keyboardStripBottom);
        g.setColour(copper.withAlpha(0.25f));
        g.fillRect(strip.getX(), strip.getY(), strip.getWidth(), 2.0f);
        g.setColour(stripSeparator);
        g.drawHorizontalLine(layout.body.getY() + layout.body.getHeight(), (float)layout.body.getX(),
                             (float)(layout.body.getX() + layout.body.getWidth()));
    }

    if (hasArea(layout.footer))
    {
        g.setColour(footerText);
        g.setFont(compat::makeFont(footerFontHeight, juce::Font::plain));
        g.drawText(footerTitle, layout.footer, juce::Justification::centredRight, true);
    }
}

void paintAllLayers(const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout, Inputs in)
{
    paintUnderlay(cache, g, layout, in.X);
    paintGlow(g, layout, in);
    paintPanels(g, layout);
    paintStripAndFooter(g, layout);
}

// The pixels that the glow may touch, with a margin for its anti-aliased rim.
juce::Rectangle<int> glowArea(const EditorLayout& layout, float Y)
{
    if (!hasArea(layout.xyPad))
        return {};
    const auto centre = layout.xyPad.toFloat().getCentre();
    const float r = glowRadius(layout, Y);
    return juce::Rectangle<float>(centre.x - r, centre.y - 0.85f * r, 2.0f * r, 1.7f * r)
        .getSmallestIntegerContainer()
        .expanded(2);
}

bool sameFrameBase(const BackgroundCache::FrameBase& a, const BackgroundCache::FrameBase& b)
{
    return a.depth == b.depth && a.content == b.content && a.header == b.header && a.mainRow == b.mainRow &&
           a.filterRow == b.filterRow && a.envelopeRow == b.envelopeRow && a.scaffold == b.scaffold &&
           a.grain == b.grain;
}

Inputs clampedInputs(float x, float y, float level)
{
    return {unitClamp(x), unitClamp(y), unitClamp(level)};
}
} // namespace

void paintBackgroundUncached(const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout,
                             float x, float y, float level)
{
    if (!hasArea(layout.content))
        return;
    paintAllLayers(cache, g, layout, clampedInputs(x, y, level));
}

void paintBackground(BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout, float x, float y,
                     float level)
{
    if (!hasArea(layout.content))
        return;
    const auto in = clampedInputs(x, y, level);

    // A copied image only reproduces the layers exactly at one device pixel per unit.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        paintAllLayers(cache, g, layout, in);
        return;
    }

    // The layers under and over the glow that do not move with the sound are kept as opaque
    // images of the content; they are composed again only when X or the layout changes.
    const BackgroundCache::FrameBase key{in.X,
                                         layout.content,
                                         layout.header,
                                         layout.mainRow,
                                         layout.filterRow,
                                         layout.envelopeRow,
                                         cache.scaffoldImage,
                                         cache.grainTile};
    if (!cache.frameBase.isValid() || !cache.frameUnderlay.isValid() ||
        !sameFrameBase(key, cache.frameBaseKey))
    {
        cache.frameUnderlay =
            juce::Image(juce::Image::RGB, layout.content.getWidth(), layout.content.getHeight(), false);
        {
            juce::Graphics underlay(cache.frameUnderlay);
            underlay.setOrigin(-layout.content.getPosition());
            paintUnderlay(cache, underlay, layout, in.X);
        }
        cache.frameBase = cache.frameUnderlay.createCopy();
        juce::Graphics base(cache.frameBase);
        base.setOrigin(-layout.content.getPosition());
        paintPanels(base, layout);
        cache.frameBaseKey = key;
    }

    // Only where the glow may reach, and wherever a layer sticks out of the content, are the
    // glow and the panels drawn; elsewhere the kept image stands for the same layers. The
    // renderer's anti-aliasing differs by a step along a clip edge, so the drawn part reaches
    // two pixels into the kept part, which then covers that seam.
    juce::RectangleList<int> kept(layout.content);
    kept.subtract(glowArea(layout, in.Y));
    {
        juce::Graphics::ScopedSaveState saved(g);
        for (const auto& r : kept)
            g.excludeClipRegion(r.reduced(seamWidth));
        if (!g.isClipEmpty())
        {
            {
                juce::Graphics::ScopedSaveState inside(g);
                if (g.reduceClipRegion(layout.content))
                    g.drawImageAt(cache.frameUnderlay, layout.content.getX(), layout.content.getY());
            }
            {
                juce::Graphics::ScopedSaveState outside(g);
                g.excludeClipRegion(layout.content);
                if (!g.isClipEmpty())
                    paintUnderlay(cache, g, layout, in.X);
            }
            paintGlow(g, layout, in);
            paintPanels(g, layout);
        }
    }
    {
        juce::Graphics::ScopedSaveState saved(g);
        if (g.reduceClipRegion(kept))
            g.drawImageAt(cache.frameBase, layout.content.getX(), layout.content.getY());
    }
    paintStripAndFooter(g, layout);
}

void renderScaffold(BackgroundCache& cache, int width, int height)
{
    cache.scaffoldImage = juce::Image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(cache.scaffoldImage);
    g.fillAll(transparent);

    const auto w = (float)width;
    const auto h = (float)height;

    // The line for 1.0 falls one column right of the image and leaves no mark.
    for (int i = 0; i < (int)std::size(guideFractions); ++i)
    {
        g.setColour(copper.withAlpha((1.0f - 0.125f * (float)i) * 0.07f + 0.04f));
        g.drawVerticalLine(juce::roundToInt(w * guideFractions[i]), 0.0f, h);
    }

    const float cx = w / 2.0f;
    const float cy = h / 2.0f;
    const float radius = 0.48f * (float)std::min(width, height);
    for (int i = 1; i <= scaffoldEllipses; ++i)
    {
        const float r = ((float)i / (float)scaffoldEllipses) * radius;
        g.setColour(copper.withAlpha((float)(8 - i) * 0.01f + 0.035f));
        g.drawEllipse(cx - r, cy - 0.72f * r, 2.0f * r, 1.44f * r, 1.0f);
    }

    const float spoke = 0.92f * radius;
    juce::Path star;
    for (int k = 0; k < starSpokes; ++k)
    {
        const float angle = ((float)k / (float)starSpokes) * twoPi;
        star.startNewSubPath(cx, cy);
        star.lineTo(cx + std::cos(angle) * spoke, cy + 0.55f * std::sin(angle) * spoke);
    }
    g.setColour(copper.withAlpha(0.05f));
    g.strokePath(star, juce::PathStrokeType(0.85f));
}

void BackgroundCache::prepare(int newWidth, int newHeight)
{
    if (newWidth <= 0 || newHeight <= 0)
        return;
    if (newWidth == width && newHeight == height && scaffoldImage.isValid() && grainTile.isValid())
        return;

    width = newWidth;
    height = newHeight;
    renderScaffold(*this, newWidth, newHeight);

    grainTile = juce::Image(juce::Image::ARGB, grainTileSize, grainTileSize, true);
    juce::Random random(grainSeed);
    for (int py = 0; py < grainTileSize; ++py)
        for (int px = 0; px < grainTileSize; ++px)
        {
            const float alpha =
                juce::jlimit(grainAlphaMin, grainAlphaMax, random.nextFloat() * grainAlphaScale);
            grainTile.setPixelAt(px, py, juce::Colours::white.withAlpha(alpha));
        }
}
