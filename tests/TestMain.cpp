#include <gtest/gtest.h>

#include "JuceTestEnvironment.h"
#include "TemporaryHome.h"

int main(int argc, char** argv)
{
    // Processors keep settings and presets under HOME: never the real user's.
    TemporaryHome home;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment());
    return RUN_ALL_TESTS();
}
