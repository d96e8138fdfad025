/*
 * Splits a window size into fixed bands by integer arithmetic. With the keyboard, its strip comes
 * off the bottom first. The top gap, header and header gap then each take at most the height still
 * left, and the body gets the rest. The rows and the pad sit at fixed offsets from the body's top.
 */
#include "editor/EditorLayout.h"

#include <algorithm>

EditorLayout EditorLayout::compute(int width, int height, bool withKeyboard)
{
    EditorLayout l;
    const int W = width;
    int H = height;

    if (withKeyboard)
    {
        // Clamped so a window shorter than the strip gives it the whole height: height 50 yields a
        // strip {0, 0, W, 50} and leaves H at 0.
        const int kh = std::min(H, keyboardHeight);
        l.keyboardStrip = {0, H - kh, W, kh};
        H -= kh;
    }

    l.content = {0, 0, W, H};

    const int t = std::min(H, topGap);
    const int hh = std::min(H - t, headerHeight);
    const int g = std::min(H - t - hh, headerGap);
    l.header = {sideMargin, t, W - 2 * sideMargin, hh};

    const int by = t + hh + g;
    const int bh = H - t - hh - g;
    l.body = {0, by, W, bh};
    l.mainRow = {sideMargin, by, W - 2 * sideMargin, mainRowHeight};
    l.filterRow = {sideMargin, by + filterRowOffset, W - 2 * sideMargin, filterRowHeight};

    // In the fixed plug-in window the envelope row takes whatever height is left.
    const int eh =
        withKeyboard ? envelopeRowMinHeight : std::max(envelopeRowMinHeight, bh - envelopeRowSlack);
    l.envelopeRow = {sideMargin, by + envelopeRowOffset, W - 2 * sideMargin, eh};

    l.xyPad = {(W - xyColumnWidth) / 2 + 4, by + 8, xyPadSize, xyPadSize};
    l.footer = {sideMargin, by + bh - footerOffset, W - 2 * sideMargin, footerHeight};
    return l;
}
