#include "editor/look/BackgroundPainting.h"

#include "compat/JuceCompat.h"
#include "editor/look/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
constexpr float washReachMargin = 2.0f;
// Rows per band of the wash's reach, and the side of a scaffold tile: small enough that little is
// painted needlessly, large enough that the clips stay short.
constexpr int repaintTileSize = 8;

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

juce::Colour washColour(float X)
{
    return copper.withAlpha(0.05f * X + 0.07f);
}

void paintGround(juce::Graphics& g, const EditorLayout& layout)
{
    fillVerticalGradient(g, layout.content.toFloat(), contentTop, contentBottom);
}

// A copper wash from the lower-left corner that brightens with the bloom depth.
void paintWash(juce::Graphics& g, const EditorLayout& layout, juce::Colour wash)
{
    const auto content = layout.content.toFloat();
    g.setGradientFill(juce::ColourGradient(wash, content.getX(), content.getBottom(), transparent,
                                           content.getCentreX(), content.getCentreY(), false));
    g.fillRect(content);
}

void paintScaffold(const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout)
{
    if (cache.scaffoldImage.isValid())
        g.drawImageAt(cache.scaffoldImage, layout.content.getX(), layout.content.getY());
}

void drawGrainTiles(juce::Graphics& g, const juce::Image& tile, juce::Rectangle<int> content)
{
    for (int ty = content.getY(); ty < content.getBottom(); ty += BackgroundCache::grainTileSize)
        for (int tx = content.getX(); tx < content.getRight(); tx += BackgroundCache::grainTileSize)
            g.drawImageAt(tile, tx, ty);
}

void paintGrain(const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout)
{
    if (!cache.grainTile.isValid())
        return;
    g.setOpacity(grainOpacity);
    drawGrainTiles(g, cache.grainTile, layout.content);
    g.setOpacity(1.0f);
}

// Steps that never change with the sound: base, copper wash (it follows X only), scaffold, grain.
void paintUnderlay(const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout, float X)
{
    paintGround(g, layout);
    paintWash(g, layout, washColour(X));
    paintScaffold(cache, g, layout);
    paintGrain(cache, g, layout);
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

// The panels in their order, each with its accent.
template <typename Draw>
void forEachPanel(const EditorLayout& layout, Draw draw)
{
    if (hasArea(layout.header))
        draw(layout.header, headerAccent);
    draw(layout.mainRow, mainRowAccent);
    draw(layout.filterRow, filterRowAccent);
    draw(layout.envelopeRow, envelopeRowAccent);
}

void paintPanels(juce::Graphics& g, const EditorLayout& layout)
{
    forEachPanel(layout, [&](juce::Rectangle<int> panel, juce::Colour accent)
                 { drawSectionPanel(g, panel.toFloat(), accent, panelFill); });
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

// Whether the kept layers were composed for this layout and these images, whatever the wash.
bool sameStillLayout(const BackgroundCache::FrameBase& a, const BackgroundCache::FrameBase& b)
{
    return a.content == b.content && a.header == b.header && a.mainRow == b.mainRow &&
           a.filterRow == b.filterRow && a.envelopeRow == b.envelopeRow && a.scaffold == b.scaffold &&
           a.grain == b.grain;
}

// The pixels of the content that the wash can reach: from the left edge up to the line through
// the centre, past which the gradient holds its transparent end colour and leaves every pixel as
// it was. Bands of rows, each as wide as its lowest row needs, with a margin for the renderer's
// fixed-point steps.
juce::RectangleList<int> washReach(juce::Rectangle<int> content)
{
    const auto area = content.toFloat();
    const juce::Point<float> from{area.getX(), area.getBottom()};
    const auto towards = area.getCentre() - from;
    const float length = std::hypot(towards.x, towards.y);
    // A pixel (x, y) is reached while (x - from.x) towards.x + (y - from.y) towards.y < limit.
    const float limit = length * (length + washReachMargin);

    juce::RectangleList<int> reach;
    for (int top = content.getY(); top < content.getBottom(); top += repaintTileSize)
    {
        const int bottom = std::min(top + repaintTileSize, content.getBottom());
        const float lowestRow = (float)(bottom - 1);
        const float edge = from.x + (limit - (lowestRow - from.y) * towards.y) / towards.x;
        const int right = std::min(content.getRight(), (int)std::ceil(edge) + 1);
        if (right > content.getX())
            reach.addWithoutMerging({content.getX(), top, right - content.getX(), bottom - top});
    }
    return reach;
}

// The tiles of image that hold a visible pixel, joined into runs along each row of tiles, placed
// as the image is when drawn at at. A transparent pixel leaves what is below it as it was, so
// drawing only these tiles gives the same picture.
juce::RectangleList<int> visibleTiles(const juce::Image& image, juce::Point<int> at)
{
    juce::RectangleList<int> tiles;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const auto visible = [&](int left, int top)
    {
        for (int y = top; y < std::min(top + repaintTileSize, image.getHeight()); ++y)
            for (int x = left; x < std::min(left + repaintTileSize, image.getWidth()); ++x)
                if (data.getPixelPointer(x, y)[juce::PixelARGB::indexA] != 0)
                    return true;
        return false;
    };
    for (int top = 0; top < image.getHeight(); top += repaintTileSize)
    {
        const int rows = std::min(repaintTileSize, image.getHeight() - top);
        for (int left = 0; left < image.getWidth();)
        {
            if (!visible(left, top))
            {
                left += repaintTileSize;
                continue;
            }
            int right = left + repaintTileSize;
            while (right < image.getWidth() && visible(right, top))
                right += repaintTileSize;
            right = std::min(right, image.getWidth());
            tiles.addWithoutMerging(juce::Rectangle<int>(left, top, right - left, rows) + at);
            left = right;
        }
    }
    return tiles;
}

juce::Path pathOf(const juce::RectangleList<int>& area)
{
    juce::Path path;
    for (const auto& r : area)
        path.addRectangle(r);
    return path;
}

// Copies the pixels of area (content coordinates) between two of the kept images.
void copyArea(const juce::Image& from, juce::Image& to, const juce::RectangleList<int>& area,
              juce::Point<int> contentOrigin)
{
    const juce::Image::BitmapData source(from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target(to, juce::Image::BitmapData::writeOnly);
    for (auto r : area)
    {
        r = (r - contentOrigin).getIntersection(to.getBounds()).getIntersection(from.getBounds());
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy(target.getPixelPointer(r.getX(), y), source.getPixelPointer(r.getX(), y),
                        (size_t)(r.getWidth() * target.pixelStride));
    }
}

// Paints the kept layers again inside repaint.area, in place: the opaque base copied over
// replaces whatever an earlier wash left there, and every later layer is drawn over it, clipped
// to the area, as in a frame. The clips are paths, which keep the clip's bounds those of the
// image: a clip of rectangles would narrow them to the area, and the renderer pulls a shape's
// right edge in by a fraction of a pixel where it meets the bounds, which would leave the last
// column of a panel inside the area a step darker. Each row of such a path is a single span,
// which the renderer clips to cheaply.
void composeStillLayers(BackgroundCache& cache, const EditorLayout& layout, juce::Colour wash,
                        const BackgroundCache::WashRepaint& repaint)
{
    const auto origin = layout.content.getPosition();
    copyArea(cache.frameGround, cache.frameUnderlay, repaint.area, origin);
    {
        juce::Graphics underlay(cache.frameUnderlay);
        underlay.setOrigin(-origin);
        if (underlay.reduceClipRegion(repaint.clip))
        {
            paintWash(underlay, layout, wash);
            {
                juce::Graphics::ScopedSaveState saved(underlay);
                if (underlay.reduceClipRegion(repaint.scaffoldClip))
                    paintScaffold(cache, underlay, layout);
            }
            if (cache.frameGrain.isValid())
                drawGrainTiles(underlay, cache.frameGrain, layout.content);
        }
    }
    copyArea(cache.frameUnderlay, cache.frameBase, repaint.baseArea, origin);
    juce::Graphics base(cache.frameBase);
    base.setOrigin(-origin);
    if (base.reduceClipRegion(repaint.baseClip))
        paintPanels(base, layout);
}

// Brings the kept layers up to date for this layout and wash. The images are allocated once per
// content size and painted over in place: a new layout or new cached images compose all of
// them, a new wash only the part that the wash reaches.
void updateStillLayers(BackgroundCache& cache, const EditorLayout& layout, juce::Colour wash)
{
    const BackgroundCache::FrameBase key{wash,
                                         layout.content,
                                         layout.header,
                                         layout.mainRow,
                                         layout.filterRow,
                                         layout.envelopeRow,
                                         cache.scaffoldImage,
                                         cache.grainTile};
    // One column wider than the content, so that no clip of the content meets the images'
    // right edge, where the renderer would pull it in.
    const juce::Rectangle<int> size(layout.content.getWidth() + 1, layout.content.getHeight());
    const bool allocated = cache.frameGround.getBounds() == size && cache.frameUnderlay.getBounds() == size &&
                           cache.frameBase.getBounds() == size;
    if (allocated && sameStillLayout(key, cache.frameBaseKey))
    {
        if (key.wash != cache.frameBaseKey.wash)
            composeStillLayers(cache, layout, wash, cache.washRepaint);
        cache.frameBaseKey = key;
        return;
    }

    if (!allocated)
        for (auto* image : {&cache.frameGround, &cache.frameUnderlay, &cache.frameBase})
            *image = juce::Image(juce::Image::RGB, size.getWidth(), size.getHeight(), true);
    {
        juce::Graphics ground(cache.frameGround);
        ground.setOrigin(-layout.content.getPosition());
        paintGround(ground, layout);
    }

    cache.frameGrain = {};
    if (cache.grainTile.isValid())
    {
        cache.frameGrain =
            juce::Image(juce::Image::ARGB, cache.grainTile.getWidth(), cache.grainTile.getHeight(), true);
        juce::Graphics grain(cache.frameGrain);
        grain.setOpacity(grainOpacity);
        grain.drawImageAt(cache.grainTile, 0, 0);
    }

    juce::RectangleList<int> scaffoldTiles;
    if (cache.scaffoldImage.isValid())
        scaffoldTiles = visibleTiles(cache.scaffoldImage, layout.content.getPosition());
    const juce::RectangleList<int> content(layout.content);
    const auto contentClip = pathOf(content);
    composeStillLayers(cache, layout, wash,
                       {content, content, contentClip, pathOf(scaffoldTiles), contentClip});

    // frameBase is shown only outside the glow's area, which is smallest at Y = 0.
    auto reach = washReach(layout.content);
    scaffoldTiles.clipTo(reach);
    auto baseReach = reach;
    baseReach.subtract(glowArea(layout, 0.0f));
    cache.washRepaint = {reach, baseReach, pathOf(reach), pathOf(scaffoldTiles), pathOf(baseReach)};
    cache.frameBaseKey = key;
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
    // images of the content; X reaches them only through the wash colour, which takes one of
    // a few alpha steps.
    updateStillLayers(cache, layout, washColour(in.X));

    // The glow and the panels over it are drawn only where the glow may reach, and wherever a
    // layer sticks out of the content; elsewhere the kept image stands for the same layers.
    // Inside the content that part is a single rectangle, to which a path is clipped at little
    // more than the cost of its pixels. The renderer pulls a shape's right edge in by a fraction
    // of a pixel at the clip's right bound, so the rectangle reaches a seam past the glow's area
    // and the kept image, drawn last, covers that seam.
    const auto glow = glowArea(layout, in.Y);
    if (!glow.isEmpty())
    {
        juce::Graphics::ScopedSaveState saved(g);
        if (g.reduceClipRegion(glow.expanded(seamWidth).getIntersection(layout.content)))
        {
            g.drawImageAt(cache.frameUnderlay, layout.content.getX(), layout.content.getY());
            paintGlow(g, layout, in);
            paintPanels(g, layout);
        }
    }
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.excludeClipRegion(layout.content);
        if (!g.isClipEmpty())
        {
            paintUnderlay(cache, g, layout, in.X);
            paintGlow(g, layout, in);
            paintPanels(g, layout);
        }
    }
    juce::RectangleList<int> kept(layout.content);
    kept.subtract(glow);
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
