#include "HostFixture.h"
#include "HostedEditor.h"
#include "HostedParameterChanges.h"
#include "TemporaryHome.h"
#include "WindowManagerAtoms.h"

// Values a host hands over for a parameter that are no value in 0..1: the plug-in keeps
// a non-finite one out and clamps a finite one, whichever way it arrives, and its editor
// still opens.

namespace
{
class ParameterValueHostTest : public host::HostFixture
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F(ParameterValueHostTest, ValuesOutside0To1NeitherStickNorHangTheEditor)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    // A window that does not settle within this is one that never will: an open takes tens
    // of milliseconds here, and a value that feeds itself back spins for ever. The margin is
    // for a loaded machine, not a speed target.
    constexpr double livenessBoundMs = 5000.0;

    for (const auto route : {hosted::Route::controller, hosted::Route::processing})
    {
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        hosted::expectValuesOutside0To1KeptOut(
            *instance, route, [&] { EXPECT_TRUE(host::editorOpensAndCloses(*instance, livenessBoundMs)); });
    }
}
