#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's fixed colours, as ARGB words. Copper is the accent throughout;
// shades that are derived while painting are not listed here.
namespace Palette
{
inline constexpr juce::uint32 copper = 0xffc4a574;
inline constexpr juce::uint32 copperLight = 0xffe0c090;
inline constexpr juce::uint32 darkestGround = 0xff0c0a09;
inline constexpr juce::uint32 border = 0xff322e2a;
inline constexpr juce::uint32 mutedText = 0xff9a948c;
inline constexpr juce::uint32 copperPale = 0xffdcc498; // preset name, header and envelope accents

// Rotary knob.
inline constexpr juce::uint32 knobTrack = 0xff2a2622;
inline constexpr juce::uint32 knobBodyTop = 0xff3a342e;
inline constexpr juce::uint32 knobBodyBottom = 0xff161412;
inline constexpr juce::uint32 knobPointer = 0xfff0e6d2;

// Push buttons and toggles.
inline constexpr juce::uint32 buttonFill = 0xff1a1816;
inline constexpr juce::uint32 buttonBorder = border;
inline constexpr juce::uint32 buttonBorderHighlighted = 0xff9a7d52;
inline constexpr juce::uint32 buttonText = mutedText;
inline constexpr juce::uint32 toggleOnFill = copper;
inline constexpr juce::uint32 toggleOnText = darkestGround;

// XY pad.
inline constexpr juce::uint32 padBackgroundTop = 0xff12100e;
inline constexpr juce::uint32 padBackgroundBottom = 0xff080706;
inline constexpr juce::uint32 padCaption = 0xff8a847c;
} // namespace Palette
