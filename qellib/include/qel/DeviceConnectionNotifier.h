#pragma once

#include <memory>
#include <string>
#include <thread>

#include <boost/signals2/signal.hpp>

#include "qel/DeviceEnumeration.h"
#include "qel/Export.h"

namespace qel {

// Watches for USB devices arriving and leaving, on a thread of its own, from
// construction to destruction. Slots run on that thread, one change at a
// time, with the device's path; none runs after the destructor has returned.
class QEL_API DeviceConnectionNotifier final {
public:
    // Watches the current device backend (GetDeviceBackend).
    DeviceConnectionNotifier();
    explicit DeviceConnectionNotifier(std::shared_ptr<IDeviceBackend> backend);
    // Stops and joins the thread. Called from one of its own slots it cannot
    // wait for the thread it runs on: it throws std::system_error with
    // std::errc::resource_deadlock_would_occur instead, and the thread ends
    // by itself once that slot has returned. Only a plain `delete` lets the
    // caller catch that error.
    ~DeviceConnectionNotifier() noexcept(false);
    DeviceConnectionNotifier(const DeviceConnectionNotifier&) = delete;
    DeviceConnectionNotifier& operator=(const DeviceConnectionNotifier&) = delete;

    boost::signals2::signal<void(const std::string&)> DeviceArrived;
    boost::signals2::signal<void(const std::string&)> DeviceRemoved;

private:
    struct Orphan;
    void ThreadFn(std::unique_ptr<IDeviceMonitor> monitor);

    std::shared_ptr<IDeviceBackend> backend_;
    int stopEvent_ = -1;
    std::thread thread_;
    // The thread's own record, through which a destructor called from a slot
    // leaves the signals and the stop event to the thread.
    Orphan* orphan_ = nullptr;
};

} // namespace qel
