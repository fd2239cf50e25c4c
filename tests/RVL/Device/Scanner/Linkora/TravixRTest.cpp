/*
 * Tests the Travix transport from the single frame up to network discovery. The first tests call
 * the frame and identity functions directly on byte strings. The next run the same commands
 * against a simulated board over a pseudo-terminal and over TCP, counting requests to prove the
 * retries. The last ones feed a device list and a UDP responder to discovery. An open network
 * transport holds a shared lock that keeps discovery from running, so the order of Open, Close and
 * Discover matters in those tests.
 */
#include "support/ByteStrings.h"
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RVL/Device/Scanner/Linkora/TravixDiscoveryLock.h"
#include "RVL/Device/Scanner/Linkora/TravixR.h"
#include "qel/DeviceEnumeration.h"
#include "qel/RecordCipher.h"
#include "qel/Serial.h"
#include "support/LoopbackTcpPeer.h"
#include "support/NetNamespace.h"
#include "support/PtyPair.h"
#include "support/QelContextScope.h"
#include "support/TravixBoardSimulator.h"
#include "support/UdpResponder.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::TravixBoardSimulator;
using TravixFault = TravixBoardSimulator::Fault;

using test::Bytes;

// The length byte counts the command and its payload, and the checksum is the low byte of length,
// command and payload added up. For 'c' with two zero bytes the length is 3 and the sum 3 + 0x63 =
// 0x66. In the last case 0x08 + 0x30 + 0xFF + 0xFF = 0x236, of which 0x36 is kept.
TEST(TravixFrameTest, RequestFramesCarryLengthChecksumAndEtx)
{
    struct Case
    {
        char command;
        std::string payload;
        std::string frame;
    };
    const Case cases[] = {
        {'a', Bytes({0}), Bytes({0x02, 0x00, 0x02, 0x61, 0x00, 0x63, 0x03})},
        {'c', Bytes({0, 0}), Bytes({0x02, 0x00, 0x03, 0x63, 0x00, 0x00, 0x66, 0x03})},
        {'6', Bytes({0, 0, 0, 0}), Bytes({0x02, 0x00, 0x05, 0x36, 0x00, 0x00, 0x00, 0x00, 0x3B, 0x03})},
        {'j', "", Bytes({0x02, 0x00, 0x01, 0x6A, 0x6B, 0x03})},
        {'k', "", Bytes({0x02, 0x00, 0x01, 0x6B, 0x6C, 0x03})},
        // The sum wraps at 8 bits.
        {'0', Bytes({0xFF, 0xFF, 0, 0, 0, 0, 0}), Bytes({0x02, 0x00, 0x08, 0x30, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0x36, 0x03})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildTravixFrame(c.command, c.payload), c.frame) << c.command;
}

// The accepted reply sums to 3 + 0x63 + 0xA0 + 0x0F = 0x115, so its checksum byte is 0x15. The id
// is sent low byte first: 0xA0, 0x0F is 0x0FA0, or 4000. Each altered copy differs from it in one
// byte, and the last one lacks the closing byte.
TEST(TravixFrameTest, RepliesAreAcceptedOnlyWithMatchingEchoChecksumAndEtx)
{
    const std::string request = BuildTravixFrame('c', Bytes({0, 0}));
    const std::string good = Bytes({0x02, 0x00, 0x03, 0x63, 0xA0, 0x0F, 0x15, 0x03});
    EXPECT_TRUE(IsAcceptedTravixReply(request, good));
    auto changed = [&](std::size_t at, int value) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(value);
        return bytes;
    };
    EXPECT_FALSE(IsAcceptedTravixReply(request, changed(1, 0x01)));
    EXPECT_FALSE(IsAcceptedTravixReply(request, changed(3, 0x64)));
    EXPECT_FALSE(IsAcceptedTravixReply(request, changed(6, 0x16)));
    EXPECT_FALSE(IsAcceptedTravixReply(request, changed(7, 0x04)));
    EXPECT_FALSE(IsAcceptedTravixReply(request, good.substr(0, 7)));
    std::uint16_t id = 0;
    EXPECT_FALSE(DecodeTravixInfoReply(good, id));
    EXPECT_EQ(id, 4000);
    // The checksum of this reply is right, 2 + 0x63 + 0xA0 = 0x105, but it has one payload byte
    // where an id needs two. The length is therefore a check of its own.
    EXPECT_EQ(DecodeTravixInfoReply(Bytes({0x02, 0x00, 0x02, 0x63, 0xA0, 0x05, 0x03}), id),
              MakeTravixError(TravixError::InvalidLength));
}

// Success converts to an error code that tests false, so callers can write "if (error)". Numbers
// without an entry, such as 7, still get a text.
TEST(TravixFrameTest, ErrorCategoryNamesAndMessages)
{
    const auto& category = TravixErrorCategory::Instance();
    EXPECT_STREQ(category.name(), "Travix");
    EXPECT_EQ(category.message(0), "success");
    EXPECT_EQ(category.message(1), "bad message echo");
    EXPECT_EQ(category.message(2), "invalid length was reported by device");
    EXPECT_EQ(category.message(3), "device is unresponsive or not connected");
    EXPECT_EQ(category.message(7), "unknown error");
    EXPECT_FALSE(MakeTravixError(TravixError::Success));
    EXPECT_TRUE(MakeTravixError(TravixError::BadEcho));
}

// Four bytes follow the cipher text and are not part of it, so the parser must leave them out
// before deciphering.
std::string Enciphered(std::string_view text)
{
    std::string record;
    EXPECT_FALSE(legacy::Encrypt(text, record));
    return record + "tail";
}

// The plain form is '#', a version number and four strings, each led by its length byte; zero is a
// valid length and gives an empty string. Any other start is taken as enciphered, where the fourth
// comma-separated field becomes the first string and the rest stay empty. Too few fields are no
// error there.
TEST(TravixIdentityTest, PlainAndEncipheredFormsAndTheirFaults)
{
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    // The length 14 is passed because the text contains a zero byte, at which a plain C string
    // would end.
    const std::string plain("#002\3ABC\0\1x\2yz", 14);
    struct Case
    {
        const char* name;
        std::string bytes;
        boost::system::error_code error;
        std::array<std::string, 4> strings;
    };
    const Case cases[] = {
        {"plain", plain, {}, {"ABC", "", "x", "yz"}},
        {"plain with a byte more", plain + "!", invalid, {"ABC", "", "x", "yz"}},
        {"version 1", "#1", invalid, {}},
        {"negative version", "#-2", invalid, {}},
        {"no digit", "#x", invalid, {}},
        {"version only", "#002", invalid, {}},
        {"field beyond the end", std::string("#002\3AB", 7), invalid, {}},
        // Out of the enciphered form's reach: nothing before the four tail bytes.
        {"two bytes", "ab", invalid, {}},
        {"empty", "", invalid, {}},
        {"enciphered", Enciphered("M,Scanner,QEL,SN-4711,x"), {}, {"SN-4711", "", "", ""}},
        {"enciphered with three fields", Enciphered("M,b,c"), {}, {"", "", "", ""}},
    };
    for (const auto& c : cases)
    {
        TravixIdentity identity;
        EXPECT_EQ(ParseTravixIdentity(c.bytes, identity), c.error) << c.name;
        // Strings are compared on success and also for the case with one byte too many: that one
        // is refused only after all four strings have been read, so they are already filled in.
        if (!c.error || c.strings[0] == "ABC")
        {
            EXPECT_EQ(identity.strings, c.strings) << c.name;
        }
    }
    TravixIdentity identity;
    EXPECT_EQ(ParseTravixIdentity(std::string(17, 'z'), identity), EncryptionError::DecryptFailed)
        << "a record that cannot be deciphered";
}

// The count is a signed 32-bit number sent low byte first, so 14 becomes 0E 00 00 00. It may not
// exceed the bytes that follow, nor be negative. 0x7FFFFFFF is the largest such number, and adding
// anything to it before comparing would overflow. A payload of three bytes cannot even hold the
// count and gives InvalidLength instead.
TEST(TravixIdentityTest, AnnouncedCountIsCheckedAgainstTheBytesReceived)
{
    const std::string plain("#002\3ABC\0\1x\2yz", 14);
    auto reply = [](std::int32_t count, const std::string& bytes) {
        std::string payload;
        // The cast to unsigned comes before the shift, so that -2 is split into its bit pattern FE
        // FF FF FF.
        for (int i = 0; i < 4; ++i)
            payload.push_back(static_cast<char>((static_cast<std::uint32_t>(count) >> (8 * i)) & 0xFF));
        return TravixBoardSimulator::Frame('6', payload + bytes);
    };
    TravixIdentity identity;
    EXPECT_FALSE(DecodeTravixIdentityReply(reply(14, plain), identity));
    EXPECT_EQ(identity.strings[3], "yz");
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    EXPECT_EQ(DecodeTravixIdentityReply(reply(15, plain), identity), invalid);
    EXPECT_EQ(DecodeTravixIdentityReply(reply(-2, plain), identity), invalid);
    EXPECT_EQ(DecodeTravixIdentityReply(reply(0x7FFFFFFF, plain), identity), invalid);
    EXPECT_EQ(DecodeTravixIdentityReply(TravixBoardSimulator::Frame('6', Bytes({1, 0, 0})), identity),
              MakeTravixError(TravixError::InvalidLength));
}

// A board on each kind of link, opened through the transport.
class TravixLinkTest : public ::testing::TestWithParam<TravixBoardSimulator::Link>
{
protected:
    std::unique_ptr<TravixR> MakeTransport()
    {
        if (GetParam() == TravixBoardSimulator::Link::Pty)
            return std::make_unique<TravixR>(board.PortPath());
        // The network form takes a discovery port as well. Giving it the sink's port keeps
        // whatever is sent there inside the test.
        return std::make_unique<TravixR>("127.0.0.1", board.PortText(), discoverySink.Port());
    }

    test::QelContextScope context;
    TravixBoardSimulator board{GetParam()};
    test::UdpResponder discoverySink{{}};
};

TEST_P(TravixLinkTest, CommandsGoOutAsExactFramesAndRepliesAreDecoded)
{
    auto travix = MakeTransport();
    ASSERT_FALSE(travix->Open());
    ASSERT_TRUE(travix->IsOpen());
    board.SetHardwareId(4000);
    std::uint16_t id = 0;
    EXPECT_FALSE(travix->QueryInfo(id));
    EXPECT_EQ(id, 4000);
    TravixIdentity identity;
    EXPECT_FALSE(travix->ReadIdentity(identity));
    EXPECT_EQ(identity.strings, (std::array<std::string, 4>{"ABC", "", "x", "yz"}));
    // The third and fourth arguments change places on the wire: 4 and 3 go out as 3, 0, 4, 0, each
    // followed by a zero byte.
    EXPECT_FALSE(travix->SwitchProbe(28, 41, 4, 3, 1));
    EXPECT_FALSE(travix->StartScan());
    EXPECT_FALSE(travix->EndScan());

    std::vector<std::string> expected;
    // Only the serial link opens with the 'a' handshake. Over TCP the first frame is already the
    // test's own 'c'.
    if (GetParam() == TravixBoardSimulator::Link::Pty)
        expected.push_back(Bytes({0x02, 0x00, 0x02, 0x61, 0x00, 0x63, 0x03}));
    expected.push_back(Bytes({0x02, 0x00, 0x03, 0x63, 0x00, 0x00, 0x66, 0x03}));
    expected.push_back(Bytes({0x02, 0x00, 0x05, 0x36, 0x00, 0x00, 0x00, 0x00, 0x3B, 0x03}));
    expected.push_back(BuildTravixFrame('0', Bytes({28, 41, 3, 0, 4, 0, 1})));
    expected.push_back(Bytes({0x02, 0x00, 0x01, 0x6A, 0x6B, 0x03}));
    expected.push_back(Bytes({0x02, 0x00, 0x01, 0x6B, 0x6C, 0x03}));
    EXPECT_EQ(board.Requests(), expected);
    EXPECT_EQ(board.Switches(), (std::vector<TravixBoardSimulator::Switch>{{28, 41, 3, 4, 1}}));
    travix->Close();
    EXPECT_FALSE(travix->IsOpen());
    // Closing must give back the hold on discovery; a count left above zero would block every
    // later search in the process.
    EXPECT_EQ(TravixDiscoveryLock::Instance().SharedCount(), 0u);
}

TEST_P(TravixLinkTest, WrongRepliesAreRetriedUpToFourAttempts)
{
    auto travix = MakeTransport();
    ASSERT_FALSE(travix->Open());
    // Requests are counted from here, so that anything sent while opening does not matter.
    const std::size_t before = board.Count('c');
    std::uint16_t id = 0;

    // Noise before STX is dropped; up to three bad replies are survived.
    board.SetHardwareId(6000);
    board.Misanswer('c', TravixFault::Noise);
    EXPECT_FALSE(travix->QueryInfo(id));
    EXPECT_EQ(id, 6000);
    board.Misanswer('c', TravixFault::BadChecksum, 3);
    EXPECT_FALSE(travix->QueryInfo(id));
    // The noisy reply is accepted at the first attempt and the three bad checksums need a fourth,
    // which makes 1 + 4 = 5.
    EXPECT_EQ(board.Count('c'), before + 5);

    board.Misanswer('c', TravixFault::BadChecksum, 4);
    EXPECT_EQ(travix->QueryInfo(id), MakeTravixError(TravixError::BadEcho));
    board.Misanswer('c', TravixFault::WrongEcho, 4);
    EXPECT_EQ(travix->QueryInfo(id), MakeTravixError(TravixError::BadEcho));
    // Two queries with four failed attempts each add 8 to the earlier 5. A fifth attempt would
    // show up here.
    EXPECT_EQ(board.Count('c'), before + 13);

    board.AnswerRaw('c', Bytes({0x02, 0x00, 0x02, 0x63, 0xA0, 0x05, 0x03}));
    EXPECT_EQ(travix->QueryInfo(id), MakeTravixError(TravixError::InvalidLength));
    // LEN 255 fails the read, and the next attempt is answered.
    board.AnswerRaw('c', Bytes({0x02, 0x00, 0xFF}));
    const std::size_t beforeLong = board.Count('c');
    EXPECT_FALSE(travix->QueryInfo(id));
    EXPECT_EQ(board.Count('c'), beforeLong + 2);

    board.Misanswer('0', TravixFault::Silence, 4);
    TravixTiming quick;
    // The switch has a time-out of its own. Four silent attempts at 0.3 s take a little over a
    // second.
    quick.switchTimeout = 0.3f;
    travix->SetTiming(quick);
    EXPECT_EQ(travix->SwitchProbe(1, 2, 1, 0, 0), make_error_code(boost::system::errc::timed_out));
    EXPECT_EQ(board.Switches().size(), 4u);
    // The switch's long time-out does not stay behind.
    board.Misanswer('c', TravixFault::Silence);
    EXPECT_FALSE(travix->QueryInfo(id));
}

// The whole suite runs once for each kind of link.
INSTANTIATE_TEST_SUITE_P(Links, TravixLinkTest,
                         ::testing::Values(TravixBoardSimulator::Link::Pty, TravixBoardSimulator::Link::Tcp),
                         [](const auto& info) {
                             // The returned text becomes part of the test name, where only
                             // letters, digits and underscores are allowed, and it must differ for
                             // each link.
                             return info.param == TravixBoardSimulator::Link::Pty ? "Pty" : "Tcp";
                         });

// A silent port costs four handshake frames, and then Open reports Unresponsive and closes the
// port itself. The same object must be able to open again later, which fails if anything of the
// first attempt is kept.
TEST(TravixSerialTest, SilentPortFailsTheHandshakeAfterFourFramesAndIsClosed)
{
    test::QelContextScope context;
    TravixBoardSimulator board(TravixBoardSimulator::Link::Pty);
    board.SetSilent(true);
    TravixR travix(board.PortPath());
    EXPECT_EQ(travix.Open(), MakeTravixError(TravixError::Unresponsive));
    EXPECT_FALSE(travix.IsOpen());
    const auto requests = board.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests)
        EXPECT_EQ(r, Bytes({0x02, 0x00, 0x02, 0x61, 0x00, 0x63, 0x03}));
    // The port can be opened again once the board answers.
    board.SetSilent(false);
    EXPECT_FALSE(travix.Open());
    travix.Close();
}

// The byte 0x55 is not the start byte 0x02, so it is skipped. Exactly MaxSkippedBytes of it may
// come before a frame. With one more the read ends as timed out, although a good frame follows, so
// a chattering device cannot hold the caller for ever.
TEST(TravixSerialTest, EndlessNoiseEndsTheReadInsteadOfHoldingTheCaller)
{
    test::QelContextScope context;
    test::PtyPair pty;
    auto serial = Serial::Create();
    ASSERT_TRUE(serial->Open(pty.SlavePath()));
    serial->SetTimeout(2.0f);
    std::array<std::uint8_t, TravixFrameCapacity> frame{};
    pty.DeviceSend(std::string(TravixR::MaxSkippedBytes, '\x55') + TravixBoardSimulator::Frame('c', Bytes({1, 2})));
    EXPECT_FALSE(TravixR::ReadFrame(*serial, frame));
    // The command follows the start byte and two length bytes, hence index 3.
    EXPECT_EQ(frame[3], 'c');
    pty.DeviceSend(std::string(TravixR::MaxSkippedBytes + 1, '\x55') + TravixBoardSimulator::Frame('c', Bytes({1, 2})));
    EXPECT_EQ(TravixR::ReadFrame(*serial, frame), make_error_code(boost::system::errc::timed_out));
    serial->Close();
}

// Covers what each kind does without a working connection. A transport without an address can be
// neither opened nor identified.
TEST(TravixSerialTest, KindsAnswerOpenAsyncCheckAndUuidAsTheyShould)
{
    test::QelContextScope context;
    TravixR none;
    EXPECT_EQ(none.Open(), make_error_code(boost::system::errc::not_connected));
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(none.GetUUID());

    TravixBoardSimulator board(TravixBoardSimulator::Link::Pty);
    TravixR serial(board.PortPath());
    auto future = serial.OpenAsync();
    // A wait of zero seconds shows that the future is already complete: on a serial port the
    // asynchronous open is refused at once, and the board receives nothing.
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(future.get(), make_error_code(boost::system::errc::not_connected));
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_TRUE(board.Requests().empty());

    // Not listed among the board's USB ports: unplugged.
    EXPECT_EQ(serial.CheckConnection(), make_error_code(boost::system::errc::no_such_device));
    // Unlike the serial kind, a network transport passes this check without having been opened.
    TravixR network("127.0.0.1", "9760");
    EXPECT_FALSE(network.CheckConnection());

    // Equal addresses must give equal ids in separate objects. The literal fixes the derivation
    // itself, so a change in how the id is computed fails here even if it still tells hosts apart.
    EXPECT_EQ(TravixR("10.0.0.7", "9760").GetUUID(), TravixR("10.0.0.7", "9760").GetUUID());
    EXPECT_NE(TravixR("10.0.0.7", "9760").GetUUID(), TravixR("10.0.0.8", "9760").GetUUID());
    EXPECT_EQ(TravixR("10.0.0.7", "9760").GetUUID().to_string(), "265f7956-62a3-5f3a-b56e-adf44c37da5f");
    EXPECT_NE(TravixR("/dev/ttyACM0").GetUUID(), TravixR("/dev/ttyACM1").GetUUID());

    DeviceDescription description;
    // Filling the description must touch only the fields the transport knows about; this one has
    // to come through unchanged.
    description.extra = "kept";
    EXPECT_FALSE(serial.GetDescription(description));
    EXPECT_EQ(description.model, "TravixR");
    EXPECT_EQ(description.serial, "");
    EXPECT_EQ(description.manufacturer, "R.U.V. Iduvozavirod");
    EXPECT_EQ(description.extra, "kept");
}

// The system's device list, as discovery sees it.
class ListedPorts final : public IDeviceBackend
{
public:
    std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass kind) override
    {
        // Lists of any other device class come back empty, so the ports cannot turn up under a
        // wrong kind.
        return kind == DeviceInterfaceClass::SerialPort ? ports : std::vector<DeviceInterfaceRecord>{};
    }
    std::unique_ptr<IDeviceMonitor> OpenMonitor() override { return nullptr; }
    std::vector<DeviceInterfaceRecord> ports;
};

class TravixDiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both ports share the first id and differ in the second. Only the first port is a Travix
        // board, and it must be reported by its by-id path, not as ttyACM3.
        backend->ports = {{"/dev/ttyACM3", "04d8", "00df", "/dev/serial/by-id/usb-travix"},
                          {"/dev/ttyUSB0", "04d8", "fcbd", "/dev/ttyUSB0"}};
        // The backend is set for the whole process, so TearDown has to take it out again before
        // other tests run.
        SetDeviceBackend(backend);
        network.route.destination = "127.0.0.1";
        network.route.interfaces = [] { return std::vector<std::string>{"127.0.0.1"}; };
        network.discoveryPort = responder.Port();
        network.streamPort = board.PortText();
    }
    void TearDown() override { SetDeviceBackend(nullptr); }

    test::QelContextScope context;
    std::shared_ptr<ListedPorts> backend = std::make_shared<ListedPorts>();
    // The first reply stops after seven bytes and is dropped. The other two have the eighth byte
    // and count, one without a name and one with a name that ends at the zero byte before "junk".
    test::UdpResponder responder{{"QEL1rep", std::string("QEL1rep\0", 8), std::string("QEL1rep\1Board-7\0junk", 20)}};
    TravixBoardSimulator board{TravixBoardSimulator::Link::Tcp};
    TravixNetwork network;
};

// Three results are one serial board and two replies. Both replies come from the same address and
// are still listed separately.
TEST_F(TravixDiscoveryTest, SerialBoardsComeFirstThenEveryFullReply)
{
    const auto found = TravixR::Discover(network);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->GetKind(), TravixR::Kind::Serial);
    EXPECT_EQ(found[0]->GetPortPath(), "/dev/serial/by-id/usb-travix");
    for (std::size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(found[i]->GetKind(), TravixR::Kind::Network);
        EXPECT_EQ(found[i]->GetHost(), "127.0.0.1");
    }
    ASSERT_FALSE(responder.Received().empty());
    // The request has zero bytes inside, so its length of 8 is given explicitly.
    EXPECT_EQ(responder.Received()[0], std::string("QEL1\0\0\0\1", 8));
    EXPECT_FALSE(found[0]->CheckConnection());
}

TEST_F(TravixDiscoveryTest, FindsNothingWhileANetworkScannerIsOpen)
{
    TravixR open("127.0.0.1", board.PortText(), responder.Port());
    ASSERT_FALSE(open.Open());
    // While the hold lasts nothing is returned, not even the serial board that is listed.
    EXPECT_TRUE(TravixR::Discover(network).empty());
    EXPECT_THROW(open.Open(), std::system_error) << "a second hold is a misuse";
    // The hold is given back on another thread than the one that took it.
    std::thread([&] { open.Close(); }).join();
    // Three results again prove that the hold is gone, although another thread released it. A lock
    // that must be freed by the thread that took it would not do here.
    EXPECT_EQ(TravixR::Discover(network).size(), 3u);

    // A connection that fails gives its hold back at once.
    TravixR refused("127.0.0.1", std::to_string(test::UnusedLoopbackPort()), responder.Port());
    // An Open that returns an error needs no Close, as the count of zero shows.
    EXPECT_TRUE(refused.Open());
    EXPECT_EQ(TravixDiscoveryLock::Instance().SharedCount(), 0u);

    // An asynchronous open holds it whatever the outcome, until Close.
    auto future = refused.OpenAsync();
    // Here get() returns an error and the hold is still in place. After OpenAsync a caller must
    // therefore call Close even when the connection failed.
    EXPECT_TRUE(future.get());
    EXPECT_TRUE(TravixR::Discover(network).empty());
    refused.Close();
    TravixR async("127.0.0.1", board.PortText(), responder.Port());
    auto opened = async.OpenAsync();
    EXPECT_FALSE(opened.get());
    EXPECT_TRUE(async.IsOpen());
    std::uint16_t id = 0;
    EXPECT_FALSE(async.QueryInfo(id));
    async.Close();
    EXPECT_EQ(TravixDiscoveryLock::Instance().SharedCount(), 0u);
}

// A board on a network of the test's own: the broadcast leaves one
// namespace through the injected route and is answered from the other.
TEST(TravixNetworkDiscoveryTest, BoardAnsweringFromAnotherHostIsFoundByItsAddress)
{
    // Declared outside the try block so that both namespaces live until the end of the test.
    std::unique_ptr<test::NetNamespace> scannerSide;
    std::unique_ptr<test::NetNamespace> boardSide;
    try
    {
        scannerSide = std::make_unique<test::NetNamespace>("travix-pc");
        boardSide = std::make_unique<test::NetNamespace>("travix-board");
        test::NetNamespace::Link(*scannerSide, "10.77.0.1/24", *boardSide, "10.77.0.2/24");
    }
    catch (const std::runtime_error& e)
    {
        // Namespaces cannot be created on every machine, so a failure to do so skips the test
        // instead of failing it.
        GTEST_SKIP() << e.what();
    }
    test::QelContextScope context;
    // An empty device list keeps serial ports of the machine out of the result, so the one entry
    // expected below must come from the network.
    SetDeviceBackend(std::make_shared<ListedPorts>());
    // A socket stays in the namespace it was created in, so the responder has to be built on the
    // board's side. It listens on all addresses because the request arrives as a broadcast to
    // 10.77.0.255.
    auto responder = boardSide->Within([] {
        return std::make_unique<test::UdpResponder>(std::vector<std::string>{std::string("QEL1rep\0Bench", 13)},
                                                    "0.0.0.0");
    });
    TravixNetwork network;
    network.route.destination = "10.77.0.255";
    network.route.interfaces = [] { return std::vector<std::string>{"10.77.0.1"}; };
    network.discoveryPort = responder->Port();
    const auto found = scannerSide->Within([&] { return TravixR::Discover(network); });
    // There is no fixture to clean up here, so the backend is reset before the first ASSERT, which
    // could leave the test early.
    SetDeviceBackend(nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetKind(), TravixR::Kind::Network);
    // The reply carries only the name "Bench", so the host can only come from the sender's
    // address.
    EXPECT_EQ(found[0]->GetHost(), "10.77.0.2");
    EXPECT_EQ(found[0]->GetUUID(), TravixR("10.77.0.2", "9760").GetUUID());
}

} // namespace
} // namespace qel
