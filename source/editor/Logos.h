#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The product's image logo: paints its image, if it decoded, fitted and centred.
class EmbeddedImageLogo : public juce::Component
{
public:
    EmbeddedImageLogo() = default;
    ~EmbeddedImageLogo() override;

    void paint(juce::Graphics& g) override;

    juce::Image image;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EmbeddedImageLogo)
};

// The maker's name in copper with a three-tooth saw above its last five letters.
class SolvarinBrandLogo : public juce::Component
{
public:
    SolvarinBrandLogo() = default;
    ~SolvarinBrandLogo() override;

    void paint(juce::Graphics& g) override;

private:
    // The fitted lettering for the area it was fitted to: the editor repaints at 60 Hz,
    // and fitting tries many font sizes.
    juce::Rectangle<float> fittedArea;
    juce::Font fittedFont;
    float fittedGap = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SolvarinBrandLogo)
};

// The largest lettering that fits the name and its saw into the area; gap receives
// the height to leave above the letters for the saw.
juce::Font fitBrandLogoFont(juce::Rectangle<float> area, float& gap);

// The logo PNG compiled into the module, decoded in place; invalid if it does not decode.
juce::Image decodeEmbeddedLogo();
