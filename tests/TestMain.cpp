#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TemporaryHome.h"

namespace
{
// Components, fonts and message-thread objects need the framework running.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

int main(int argc, char** argv)
{
    // Processors keep settings and presets under HOME: never the real user's.
    TemporaryHome home;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment());
    return RUN_ALL_TESTS();
}
