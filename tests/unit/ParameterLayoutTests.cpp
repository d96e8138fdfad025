#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

TEST(ParameterLayout, Placeholder)
{
    SUCCEED();
}
