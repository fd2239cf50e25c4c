#include "qel/DeviceConnectionNotifier.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "qel/Diagnostics.h"

namespace qel {

DeviceConnectionNotifier::DeviceConnectionNotifier() : DeviceConnectionNotifier(GetDeviceBackend()) {}

DeviceConnectionNotifier::DeviceConnectionNotifier(std::shared_ptr<IDeviceBackend> backend)
    : backend_(std::move(backend))
{
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent_ < 0)
        throw std::system_error(errno, std::system_category(), "eventfd");
    // Opened here, so that a change that happens once the constructor has
    // returned is not missed while the thread starts.
    std::unique_ptr<IDeviceMonitor> monitor = backend_ ? backend_->OpenMonitor() : nullptr;
    if (!monitor)
        LogMessage("USB device changes cannot be watched: no device monitor", LogLevel::Error);
    try {
        thread_ = std::thread(&DeviceConnectionNotifier::ThreadFn, this, std::move(monitor));
    } catch (...) {
        ::close(stopEvent_);
        throw;
    }
}

// What the notifier's thread keeps of a notifier destroyed from one of its
// slots: the slot still runs inside the signal, and the thread must not
// touch the notifier once the slot returns.
struct DeviceConnectionNotifier::Orphan {
    bool destroyed = false;
    std::optional<boost::signals2::signal<void(const std::string&)>> arrived;
    std::optional<boost::signals2::signal<void(const std::string&)>> removed;
    std::shared_ptr<IDeviceBackend> backend;
};

DeviceConnectionNotifier::~DeviceConnectionNotifier() noexcept(false)
{
    if (std::this_thread::get_id() == thread_.get_id()) {
        // Moved, the signal that runs this slot stays alive until the slot
        // returns; the thread then closes the stop event and ends.
        orphan_->arrived.emplace(std::move(DeviceArrived));
        orphan_->removed.emplace(std::move(DeviceRemoved));
        orphan_->backend = std::move(backend_);
        orphan_->destroyed = true;
        thread_.detach();
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "A USB device notifier was destroyed from one of its own handlers");
    }
    const std::uint64_t one = 1;
    // Cannot fail short of a counter overflow; the thread wakes either way.
    [[maybe_unused]] const auto written = ::write(stopEvent_, &one, sizeof one);
    thread_.join();
    ::close(stopEvent_);
}

void DeviceConnectionNotifier::ThreadFn(std::unique_ptr<IDeviceMonitor> opened)
{
    SetThreadName("QEL USB Notifier");
    Orphan orphan;
    orphan_ = &orphan;
    // Closed before the orphan lets go of the backend it came from.
    const std::unique_ptr<IDeviceMonitor> monitor = std::move(opened);
    const int stopEvent = stopEvent_;
    pollfd fds[2] = {{stopEvent, POLLIN, 0}, {monitor ? monitor->GetDescriptor() : -1, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LogMessage(fmt::format("USB device watch failed: {}", std::system_category().message(errno)),
                       LogLevel::Error);
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fds[1].fd = -1; // the monitor is gone: wait for the stop alone
            continue;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        for (const auto& change : monitor->ReadChanges()) {
            // A stop asked for during a burst of changes wins over the rest.
            pollfd stop{stopEvent, POLLIN, 0};
            if (::poll(&stop, 1, 0) > 0)
                return;
            try {
                if (change.kind == DeviceChangeKind::Arrived)
                    DeviceArrived(change.path);
                else
                    DeviceRemoved(change.path);
            } catch (const std::exception& e) {
                LogMessage(fmt::format("A USB device change handler failed: {}", e.what()), LogLevel::Error);
            }
            if (orphan.destroyed) {
                ::close(stopEvent);
                return;
            }
        }
    }
}

} // namespace qel
