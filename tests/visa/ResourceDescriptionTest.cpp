// What the library tells about resource names and about itself without any
// transfer: parsing names, and the read-only attributes of sessions and of
// the resource manager.
#include "VisaLibraryTestUtil.h"

#include "support/ScpiSimulator.h"

#include <ostream>
#include <string>

namespace qel::test {
namespace {

// One row of the table below. Rows that expect an error stop at the status, so their later members
// are zero or null; the test must not read them for such a row.
struct ParseCase
{
    const char* name;
    const char* resource;
    ViStatus status;
    ViUInt16 interfaceType;
    ViUInt16 interfaceNumber;
    const char* resourceClass;
    const char* expanded;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row shows its resource string
// instead of the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.resource;
}

// Gives each row a resource manager session of its own, which the parse calls need as their first
// argument. If opening it fails, the assertion in SetUp keeps the test body from running.
class ParseResource : public ::testing::TestWithParam<ParseCase>
{
protected:
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS); }
    void TearDown() override { viClose(rm); }
    ViSession rm = 0;
};

TEST_P(ParseResource, GivesInterfaceClassAndFullName)
{
    const ParseCase& c = GetParam();
    // The outputs start at values that no row expects, so a call that reports success without
    // writing one of them fails. With number at 0 instead, the rows for board 0 would pass
    // unwritten.
    ViUInt16 type = 0xFFFF, number = 0xFFFF;
    ViChar resourceClass[VI_FIND_BUFLEN] = "unset", expanded[VI_FIND_BUFLEN] = "unset", alias[VI_FIND_BUFLEN] = "unset";
    ASSERT_EQ(viParseRsrcEx(rm, c.resource, &type, &number, resourceClass, expanded, alias), c.status);
    // A refused name has nothing more to compare, and its expected strings are null.
    if (c.status != VI_SUCCESS)
        return;
    EXPECT_EQ(type, c.interfaceType);
    EXPECT_EQ(number, c.interfaceNumber);
    EXPECT_STREQ(resourceClass, c.resourceClass);
    EXPECT_STREQ(expanded, c.expanded);
    EXPECT_STREQ(alias, "");

    // The short form agrees, and the expanded name parses to itself.
    type = number = 0xFFFF;
    EXPECT_EQ(viParseRsrc(rm, c.resource, &type, &number), VI_SUCCESS);
    EXPECT_EQ(type, c.interfaceType);
    EXPECT_EQ(number, c.interfaceNumber);
    ViChar again[VI_FIND_BUFLEN] = {};
    // The result goes to a second buffer because the first one is the input here. A name that
    // changed again on a second pass would not be a full name.
    EXPECT_EQ(viParseRsrcEx(rm, expanded, &type, &number, resourceClass, again, alias), VI_SUCCESS);
    EXPECT_STREQ(again, c.expanded);
}

// The good rows pin the normal form: upper-case keywords, a missing board number as 0, port 05025
// as 5025, and USB ids as four hex digits, so decimal 4660 becomes 0x1234 and 22136 becomes
// 0x5678. The serial number stays as given. Two refused rows lie one past 16 bits: board 65536 and
// vendor 0x10000. The lambda makes each row's name the end of its test's name, so names must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseResource,
    ::testing::Values(
        ParseCase{"Socket", "TCPIP0::127.0.0.1::5025::SOCKET", VI_SUCCESS, VI_INTF_TCPIP, 0, "SOCKET",
                  "TCPIP0::127.0.0.1::5025::SOCKET"},
        ParseCase{"SocketWithoutBoard", "TCPIP::inst.local::5025::SOCKET", VI_SUCCESS, VI_INTF_TCPIP, 0, "SOCKET",
                  "TCPIP0::inst.local::5025::SOCKET"},
        ParseCase{"SocketLowerCaseOnBoard3", "tcpip3::10.0.0.2::05025::socket", VI_SUCCESS, VI_INTF_TCPIP, 3,
                  "SOCKET", "TCPIP3::10.0.0.2::5025::SOCKET"},
        ParseCase{"UsbDecimalIdsWithInterface", "USB1::4660::22136::SN7::2::INSTR", VI_SUCCESS, VI_INTF_USB, 1,
                  "INSTR", "USB1::0x1234::0x5678::SN7::2::INSTR"},
        ParseCase{"UsbWithoutClassIsAnInstrument", "usb::0x0aBc::0x0001::SN7", VI_SUCCESS, VI_INTF_USB, 0, "INSTR",
                  "USB0::0x0ABC::0x0001::SN7::INSTR"},
        ParseCase{"SocketWithoutPort", "TCPIP0::127.0.0.1::SOCKET", VI_ERROR_INV_RSRC_NAME},
        ParseCase{"BoardAbove16Bits", "TCPIP65536::127.0.0.1::5025::SOCKET", VI_ERROR_INV_RSRC_NAME},
        ParseCase{"PortZero", "TCPIP0::127.0.0.1::0::SOCKET", VI_ERROR_INV_RSRC_NAME},
        ParseCase{"UsbVendorAbove16Bits", "USB0::0x10000::0x0001::SN::INSTR", VI_ERROR_INV_RSRC_NAME},
        ParseCase{"Gpib", "GPIB0::5::INSTR", VI_ERROR_INV_RSRC_NAME},
        ParseCase{"Empty", "", VI_ERROR_INV_RSRC_NAME}),
    [](const auto& info) { return std::string(info.param.name); });

// Tells three refusals apart: a valid session of the wrong kind, a handle that is no open object,
// and a null name given to the right object.
TEST(ParseResourceOn, OnlyTheResourceManagerParses)
{
    ScpiSimulator sim;
    VisaSession s(sim.ResourceName());
    ASSERT_EQ(s.status, VI_SUCCESS);
    ViUInt16 type, number;
    const std::string name = sim.ResourceName();
    EXPECT_EQ(viParseRsrc(s.vi, name.c_str(), &type, &number), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viParseRsrc(0x7FFFFFFF, name.c_str(), &type, &number), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viParseRsrc(s.rm, nullptr, &type, &number), VI_ERROR_INV_RSRC_NAME);
}

// Returns the text and passes the status out, so one call serves both checks. Callers share one
// status variable, so each must check it before the next call overwrites it. The zeroed buffer
// gives an empty string if nothing is written.
std::string TextAttribute(ViObject object, ViAttr attribute, ViStatus& status)
{
    ViChar text[VI_FIND_BUFLEN] = {};
    status = viGetAttribute(object, attribute, text);
    return text;
}

TEST(ReadOnlyAttributes, SessionsTellTheirInterfaceAndClassAndBothTellTheLibrary)
{
    ScpiSimulator sim;
    VisaSession s(sim.ResourceName());
    ASSERT_EQ(s.status, VI_SUCCESS);
    ViStatus st;

    // Each start value differs from the expected answer: the board number is 0, so that one starts
    // at 0xFFFF.
    ViUInt16 type = 0, number = 0xFFFF;
    EXPECT_EQ(viGetAttribute(s.vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    EXPECT_EQ(viGetAttribute(s.vi, VI_ATTR_INTF_NUM, &number), VI_SUCCESS);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(TextAttribute(s.vi, VI_ATTR_RSRC_CLASS, st), "SOCKET");
    EXPECT_EQ(st, VI_SUCCESS);

    // The attributes in this loop belong to the library, so the session and the manager must
    // answer alike.
    for (ViObject object : {s.vi, s.rm})
    {
        EXPECT_EQ(TextAttribute(object, VI_ATTR_RSRC_MANF_NAME, st), "QEL Technologies");
        EXPECT_EQ(st, VI_SUCCESS);
        ViVersion spec = 0, impl = 0;
        EXPECT_EQ(viGetAttribute(object, VI_ATTR_RSRC_SPEC_VERSION, &spec), VI_SUCCESS);
        // The major version sits in bits 20 and up and the minor in bits 8 to 19, so this value
        // reads as 5.8.
        EXPECT_EQ(spec, 0x00500800u);
        EXPECT_EQ(viGetAttribute(object, VI_ATTR_RSRC_IMPL_VERSION, &impl), VI_SUCCESS);
        EXPECT_GE(impl, 0x00100000u) << "major version in bits 20 and up";
        for (ViAttr attribute : {VI_ATTR_RSRC_MANF_NAME, VI_ATTR_RSRC_SPEC_VERSION, VI_ATTR_RSRC_IMPL_VERSION,
                                 VI_ATTR_RM_SESSION})
            EXPECT_EQ(viSetAttribute(object, attribute, 1), VI_ERROR_ATTR_READONLY) << std::hex << attribute;
    }
    // These describe one opened resource, so they are tried on the session alone.
    for (ViAttr attribute : {VI_ATTR_INTF_TYPE, VI_ATTR_INTF_NUM, VI_ATTR_RSRC_CLASS, VI_ATTR_RSRC_NAME})
        EXPECT_EQ(viSetAttribute(s.vi, attribute, 1), VI_ERROR_ATTR_READONLY) << std::hex << attribute;
    // The manager is no resource of an interface.
    EXPECT_EQ(viGetAttribute(s.rm, VI_ATTR_INTF_TYPE, &type), VI_ERROR_NSUP_ATTR);
}

} // namespace
} // namespace qel::test
