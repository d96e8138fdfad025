#include "HostFixture.h"
#include "HostedStateTrailer.h"
#include "TemporaryHome.h"

// The section the framework's VST3 client appends to a saved component state, sound and
// damaged, given to the client of the built bundle.

namespace
{
class StateTrailerHostTest : public host::HostFixture, public ::testing::WithParamInterface<trailer::Case>
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_P(StateTrailerHostTest, ComponentStreamRestoresWhatItHolds)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    trailer::check(*instance, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Sections, StateTrailerHostTest, ::testing::ValuesIn(trailer::cases()),
                         [](const auto& info) { return std::string(info.param.name); });
