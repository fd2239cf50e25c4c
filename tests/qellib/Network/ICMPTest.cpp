#include <gtest/gtest.h>

#include "qel/ICMP.h"
#include "support/HostNames.h"
#include "support/QelContextScope.h"

namespace {

TEST(ResolveAddressICMP, GivesTheFirstIPv4AddressOrNothing)
{
    qel::test::QelContextScope context;
    EXPECT_EQ(qel::ResolveAddressICMP("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(qel::ResolveAddressICMP("127.3.4.5"), "127.3.4.5");
    if (qel::test::SystemResolvesLocalhost())
        EXPECT_EQ(qel::ResolveAddressICMP("localhost"), "127.0.0.1");
    // Numeric forms need no lookup: an IPv6-only answer is no answer.
    EXPECT_EQ(qel::ResolveAddressICMP("::1"), std::nullopt);
    EXPECT_EQ(qel::ResolveAddressICMP(""), std::nullopt);
    qel::PingClient client;
}

// The context may go down as soon as an answer is in: nothing of the call
// may still be at work in it then.
TEST(ResolveAddressICMP, ContextCanStopRightAfterAnAnswer)
{
    for (int i = 0; i < 50; ++i) {
        qel::test::QelContextScope context;
        ASSERT_EQ(qel::ResolveAddressICMP("127.0.0.1"), "127.0.0.1") << i;
    }
}

TEST(ResolveAddressICMP, NeedsTheLibraryContext)
{
    EXPECT_THROW(qel::ResolveAddressICMP("127.0.0.1"), std::runtime_error);
    EXPECT_THROW(qel::PingClient(), std::runtime_error);
}

} // namespace
