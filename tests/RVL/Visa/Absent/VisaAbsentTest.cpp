// A process in which VISA is switched off: the access layer and the VISA
// connection must tell the missing library apart from a VISA error.
#include "RVL/Base/Error.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "RVL/Visa/VisaLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace qel {
namespace {

using ::testing::HasSubstr;

// Passes only if the call throws an Error with the missing-library text. The VisaError handler
// comes first so that such an error counts as a failure even where it is also an Error.
void ExpectNotPresent(const std::function<void()>& call, const char* what)
{
    try
    {
        call();
        ADD_FAILURE() << what << ": returned";
    }
    catch (const VisaError& e)
    {
        ADD_FAILURE() << what << ": a VISA error " << e.what();
    }
    catch (const Error& e)
    {
        EXPECT_THAT(e.what(), HasSubstr("VISA is not present on the system")) << what;
    }
}

class VisaAbsent : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Has to come before Init, which must then report that no library was loaded. Both run
        // once for the whole suite.
        SetVisaPreference("none");
        ASSERT_FALSE(Visa::Init());
    }
};

TEST_F(VisaAbsent, AccessLayerRefusesWithoutCallingVisa)
{
    EXPECT_FALSE(Visa::IsLoaded());
    // Searching and checking a session give an empty or false answer without the library, whereas
    // the calls wrapped in ExpectNotPresent must throw.
    EXPECT_TRUE(Visa::FindResources("(USB0|TCPIP)?*(INSTR|SOCKET)").empty());
    char buffer[8];
    ExpectNotPresent([] { Visa::Open("TCPIP0::127.0.0.1::5025::SOCKET"); }, "Open");
    ExpectNotPresent([] { Visa::Close(1); }, "Close");
    ExpectNotPresent([&] { Visa::Read(1, buffer, sizeof buffer); }, "Read");
    ExpectNotPresent([&] { Visa::ReadBinary(1, buffer, sizeof buffer); }, "ReadBinary");
    ExpectNotPresent([] { Visa::Write(1, "*IDN?\n"); }, "Write");
    ExpectNotPresent([] { Visa::SetTimeout(1, 100); }, "SetTimeout");
    EXPECT_FALSE(Visa::IsSessionValid(1));
    // Shutdown with nothing loaded must simply return.
    Visa::Shutdown();
    EXPECT_STREQ(VisaError(VI_ERROR_TMO).what(), "VISA is not present on the system");
}

TEST_F(VisaAbsent, ConnectionLetsTheMissingLibraryThrough)
{
    VisaConnection usb("USB0::0x1234::0x5678::SN1::INSTR");
    ExpectNotPresent([&] { usb.Open(); }, "Open without host");
    ExpectNotPresent([&] { usb.IsReachable(); }, "IsReachable without host");
    EXPECT_FALSE(usb.IsOpen());
    // The callback says yes to whatever it is asked, so Open cannot stop at an unreachable host
    // and has to run into the missing library.
    VisaConnection network("TCPIP0::127.0.0.1::5025::SOCKET", [](std::string_view, int) { return true; });
    ExpectNotPresent([&] { network.Open(); }, "Open of an answering host");
}

} // namespace
} // namespace qel
