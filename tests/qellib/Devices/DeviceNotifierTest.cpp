/*
 * Exercises device listing and the connection notifier against a fake backend, with a few calls to
 * the system's own. A test fills the fake's lists, or pushes changes into a queue whose eventfd
 * wakes the notifier's thread. That thread reads the changes through the fake monitor and calls
 * the connected slots, which note what they saw in a recorder or a promise. The test thread waits
 * on these with a time limit, so a lost change fails the test instead of hanging it. Queue and
 * recorder are used by two threads and guard their containers with a mutex.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/DeviceConnectionNotifier.h"
#include "UdevBackend_Linux.h"
#include "qel/DeviceEnumeration.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qel::DeviceChange;
using qel::DeviceChangeKind;
using qel::DeviceInterfaceClass;
using qel::DeviceInterfaceRecord;

// Changes put in by the test, announced through an eventfd as the system's
// monitor announces them through its socket.
class FakeMonitor final : public qel::IDeviceMonitor {
public:
    // Shared by the test, which pushes, and the monitor, which reads. It is held by shared
    // pointer, so the descriptor stays open until the last of them lets go.
    struct Queue {
        // Non-blocking, so a read with nothing announced returns at once instead of holding up the
        // notifier's thread.
        Queue() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
        ~Queue() { ::close(fd); }
        void Push(DeviceChange change)
        {
            {
                // The change is stored before the descriptor is signalled, so a reader woken by
                // the signal finds it. The inner block drops the lock first, so that reader need
                // not wait for it.
                std::lock_guard lock(mutex);
                changes.push_back(std::move(change));
            }
            const std::uint64_t one = 1;
            // An eventfd takes exactly eight bytes per write and adds them to its counter.
            EXPECT_EQ(::write(fd, &one, sizeof one), 8);
        }
        int fd;
        std::mutex mutex;
        std::deque<DeviceChange> changes;
    };

    explicit FakeMonitor(std::shared_ptr<Queue> queue, std::shared_ptr<std::promise<void>> closed = {})
        : queue_(std::move(queue)), closed_(std::move(closed))
    {
    }
    // Lets a test see from outside that the notifier has let go of its monitor.
    ~FakeMonitor() override
    {
        if (closed_)
            closed_->set_value();
    }
    int GetDescriptor() const override { return queue_->fd; }
    // The counter is reset before the queue is emptied, and this order matters. A change pushed
    // between the two steps is taken now and at worst causes one more wake-up with an empty
    // result. The other way round, its signal could be wiped while the change stayed behind
    // unread.
    std::vector<DeviceChange> ReadChanges() override
    {
        std::uint64_t count;
        // One read takes the whole count and sets it to zero, so three pushes may end in a single
        // wake-up with three changes. The result is ignored because the queue, not the count, says
        // what there is to deliver.
        [[maybe_unused]] auto n = ::read(queue_->fd, &count, sizeof count);
        std::lock_guard lock(queue_->mutex);
        std::vector<DeviceChange> out(queue_->changes.begin(), queue_->changes.end());
        queue_->changes.clear();
        return out;
    }

private:
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<std::promise<void>> closed_;
};

// Answers from plain lists that the test fills in. A class other than serial port or hub gets the
// device list.
class FakeBackend final : public qel::IDeviceBackend {
public:
    std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass kind) override
    {
        if (kind == DeviceInterfaceClass::SerialPort)
            return ports;
        if (kind == DeviceInterfaceClass::USBHub)
            return hubs;
        return devices;
    }
    std::unique_ptr<qel::IDeviceMonitor> OpenMonitor() override
    {
        // The exchange gives the promise to the first monitor opened and leaves null for later
        // ones. Two monitors sharing it would fulfil it twice, and the second time throws out of a
        // destructor. Without a monitor the result is null, which the notifier has to cope with.
        return withMonitor ? std::make_unique<FakeMonitor>(queue, std::exchange(closed, nullptr)) : nullptr;
    }

    std::vector<DeviceInterfaceRecord> devices, ports, hubs;
    // Exists before a monitor is opened, so a change pushed early waits in the queue with the
    // descriptor already signalled.
    std::shared_ptr<FakeMonitor::Queue> queue = std::make_shared<FakeMonitor::Queue>();
    bool withMonitor = true;
    // Fulfilled when the next monitor opened is closed.
    std::shared_ptr<std::promise<void>> closed;
};

// Restores the system's backend after a test that replaced it.
struct BackendScope {
    // The backend is process-wide state, so it has to be put back even when a failed assertion
    // leaves the test early.
    explicit BackendScope(std::shared_ptr<qel::IDeviceBackend> backend) { qel::SetDeviceBackend(std::move(backend)); }
    ~BackendScope() { qel::SetDeviceBackend(nullptr); }
};

// The lists mix upper and lower case on purpose: 0x04D8 has to find "04d8" among the devices and
// "04D8" among the ports.
TEST(DeviceEnumeration, IdsMatchWithoutRegardToCase)
{
    auto fake = std::make_shared<FakeBackend>();
    fake->devices = {{"/dev/bus/usb/001/004", "04d8", "00df", ""},
                     {"/dev/bus/usb/001/005", "ABCD", "0001", ""},
                     {"/dev/bus/usb/001/006", "04d8", "00de", ""}};
    fake->ports = {{"/dev/ttyACM0", "04D8", "00DF", "/dev/serial/by-id/usb-QEL_Travix_R_0042-if00"},
                   {"/dev/ttyUSB0", "0403", "6001", "/dev/ttyUSB0"},
                   {"/dev/ttyS0", "", "", "/dev/ttyS0"}};
    fake->hubs = {{"/dev/bus/usb/002/001", "2109", "0817", ""}};
    BackendScope scope(fake);

    EXPECT_EQ(qel::GetDevicePaths(0x04D8, 0x00DF), std::vector<std::string>{"/dev/bus/usb/001/004"});
    // The number 0x1 has to match the four-digit text "0001", and 0xabcd the upper-case "ABCD".
    EXPECT_EQ(qel::GetDevicePaths(0xabcd, 0x1), std::vector<std::string>{"/dev/bus/usb/001/005"});
    EXPECT_EQ(qel::GetUSBDevicePaths().size(), 3u);
    // With ids: the port's name; without: every port's device path.
    EXPECT_EQ(qel::GetSerialPortPaths(0x4D8, 0xDF),
              std::vector<std::string>{"/dev/serial/by-id/usb-QEL_Travix_R_0042-if00"});
    EXPECT_EQ(qel::GetSerialPortPaths(),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0"}));
    EXPECT_TRUE(qel::GetSerialPortPaths(0x1234, 0x5678).empty());
    EXPECT_EQ(qel::GetUSBHubDevicePaths(0x2109, 0x0817), std::vector<std::string>{"/dev/bus/usb/002/001"});
    // These ids are in the device and port lists but not in the hub list, so a hit would mean the
    // wrong list was asked.
    EXPECT_TRUE(qel::GetUSBHubDevicePaths(0x04D8, 0x00DF).empty());
}

TEST(DeviceEnumeration, SystemBackendAnswersWithoutFailing)
{
    // What is attached differs from machine to machine: only the shape is checked.
    for (const auto& path : qel::GetUSBDevicePaths())
        EXPECT_FALSE(path.empty());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    for (const auto& port : qel::GetSerialPortPaths(0x04D8, 0x00DF))
        EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
}

// A folder laid out like /dev, with relative by-id links as udev makes them.
TEST(DeviceEnumeration, SerialPortIsNamedByItsByIdLink)
{
    qel::test::TempDir dev;
    // Symbolic links in the temporary path itself are resolved first, so the expected strings hold
    // even if the lookup works with resolved paths.
    const std::string root = std::filesystem::canonical(dev.Path()).string();
    const std::string byId = root + "/serial/by-id";
    std::filesystem::create_directories(byId);
    for (const char* node : {"ttyACM0", "ttyUSB0"})
        std::ofstream(root + "/" + node).put('\n');
    // The target does not exist. A dangling link beside the right one must not stop the search.
    std::filesystem::create_symlink("../../gone", byId + "/usb-Unplugged_Adapter-if00");
    // Taken from serial/by-id, two steps up lead back to the root folder, so this link resolves to
    // root/ttyACM0.
    std::filesystem::create_symlink("../../ttyACM0", byId + "/usb-QEL_Travix_R_0042-if00");

    EXPECT_EQ(qel::SerialPortName(root + "/ttyACM0", byId), byId + "/usb-QEL_Travix_R_0042-if00");
    // With no link to the node, or no by-id folder at all, the node's own path comes back.
    EXPECT_EQ(qel::SerialPortName(root + "/ttyUSB0", byId), root + "/ttyUSB0");
    EXPECT_EQ(qel::SerialPortName(root + "/ttyACM0", root + "/no-by-id"), root + "/ttyACM0");
}

// Collects what a notifier announces, with the thread it was announced on.
struct Recorder {
    // Runs on the notifier's thread while the test waits in WaitFor, hence the lock around both
    // lists.
    void Note(const std::string& what)
    {
        std::lock_guard lock(mutex);
        seen.push_back(what);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping too, so notes made before the call count. False
        // means that five seconds passed without enough of them.
        return changed.wait_for(lock, 5s, [&] { return seen.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    // Entry i here belongs to entry i of the thread list; Note appends to both under one lock.
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
};

TEST(DeviceConnectionNotifier, AnnouncesArrivalAndRemovalOnItsOwnThread)
{
    auto fake = std::make_shared<FakeBackend>();
    // Declared outside the notifier's block, so it outlives the slots that refer to it.
    Recorder recorder;
    {
        qel::DeviceConnectionNotifier notifier(fake);
        notifier.DeviceArrived.connect([&](const std::string& p) { recorder.Note("+" + p); });
        notifier.DeviceRemoved.connect([&](const std::string& p) { recorder.Note("-" + p); });
        fake->queue->Push({DeviceChangeKind::Arrived, "/dev/bus/usb/001/004"});
        // Waiting here makes the first change arrive alone, while the next two may be read in one
        // batch. Order has to hold in both situations.
        ASSERT_TRUE(recorder.WaitFor(1));
        fake->queue->Push({DeviceChangeKind::Removed, "/dev/bus/usb/001/004"});
        fake->queue->Push({DeviceChangeKind::Arrived, "/dev/bus/usb/001/005"});
        ASSERT_TRUE(recorder.WaitFor(3));
    }
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"+/dev/bus/usb/001/004", "-/dev/bus/usb/001/004", "+/dev/bus/usb/001/005"}));
    // The ids must differ from the test's thread and agree with each other, which shows one single
    // thread behind the announcements.
    for (const auto& id : recorder.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, recorder.threads.front());
    }
}

TEST(DeviceConnectionNotifier, ThrowingSlotDoesNotStopTheWatch)
{
    auto fake = std::make_shared<FakeBackend>();
    Recorder recorder;
    qel::DeviceConnectionNotifier notifier(fake);
    notifier.DeviceArrived.connect([&](const std::string& p) {
        // Noted before the throw, so both changes are counted although neither slot call returns
        // normally. Seeing "b" proves that the exception from "a" did not end the watching thread.
        recorder.Note(p);
        throw std::runtime_error("slot failed");
    });
    fake->queue->Push({DeviceChangeKind::Arrived, "a"});
    fake->queue->Push({DeviceChangeKind::Arrived, "b"});
    ASSERT_TRUE(recorder.WaitFor(2));
}

// Deleting the notifier inside its slot would make its thread wait for itself. The destructor has
// to report this as an exception, and the catch below is reached only if the destructor lets
// exceptions out.
TEST(DeviceConnectionNotifier, DestroyedFromItsOwnSlotRaisesTheDeadlockError)
{
    auto fake = std::make_shared<FakeBackend>();
    fake->closed = std::make_shared<std::promise<void>>();
    // The future must be taken before the notifier is created, since opening the monitor moves the
    // promise out of the fake.
    auto closed = fake->closed->get_future();
    auto* notifier = new qel::DeviceConnectionNotifier(fake);
    std::promise<std::error_code> raised;
    notifier->DeviceArrived.connect([&](const std::string&) {
        try {
            delete notifier;
            // An empty code stands for a deletion that went through without an exception, which
            // the comparison below then reports.
            raised.set_value({});
        } catch (const std::system_error& e) {
            raised.set_value(e.code());
        }
    });
    fake->queue->Push({DeviceChangeKind::Arrived, "/dev/bus/usb/001/004"});
    auto code = raised.get_future();
    ASSERT_EQ(code.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(code.get(), std::make_error_code(std::errc::resource_deadlock_would_occur));
    // The thread ends by itself once the slot has returned.
    EXPECT_EQ(closed.wait_for(30s), std::future_status::ready);
}

TEST(DeviceConnectionNotifier, StopsPromptly)
{
    // With a monitor that stays silent, without one, and on the system's own.
    auto silent = std::make_shared<FakeBackend>();
    auto blind = std::make_shared<FakeBackend>();
    blind->withMonitor = false;
    // The elements of a braced list need one common type, so the two fakes are converted to the
    // interface pointer by hand.
    for (const std::shared_ptr<qel::IDeviceBackend>& backend :
         {std::shared_ptr<qel::IDeviceBackend>(silent), std::shared_ptr<qel::IDeviceBackend>(blind),
          qel::GetDeviceBackend()}) {
        // Its thread waits without a time-out: only the stop event can end
        // the wait, so a stop that worked ends well within this bound.
        auto notifier = std::make_unique<qel::DeviceConnectionNotifier>(backend);
        std::this_thread::sleep_for(20ms); // usually settled into its wait by then
        const auto start = Clock::now();
        notifier.reset();
        EXPECT_LT(Clock::now() - start, 5s);
    }
}

} // namespace
