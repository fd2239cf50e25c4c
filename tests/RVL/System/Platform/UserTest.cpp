#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RVL/System/User.h"

namespace {

TEST(UserDisplayName, IsTheFullNameOfTheAccount)
{
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string gecos = account->pw_gecos ? account->pw_gecos : "";
    const std::string name = qel::GetUserDisplayName();
    // Office and phone entries after the first comma are not part of the name.
    EXPECT_EQ(name, gecos.substr(0, gecos.find(',')));
    EXPECT_EQ(name.find(','), std::string::npos);
}

} // namespace
