/*
 * Lists serial ports, USB devices and hubs through libudev, and reports USB devices that come and
 * go. List takes a snapshot with a context of its own and turns each device into a record.
 * OpenMonitor gives a monitor whose descriptor can be waited on, after which ReadChanges drains
 * the queued events. Failures of libudev show as an empty list or a null monitor, not as
 * exceptions.
 */
#include "UdevBackend_Linux.h"

#include <filesystem>
#include <system_error>

#include <libudev.h>

namespace qel {

namespace {

// One overload per libudev type, so the same deleter serves each handle; each drops one reference.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// libudev returns null for a missing value, from which a std::string must not be built.
std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

// The device node where there is one, otherwise the path in sysfs.
std::string PathOf(udev_device* device)
{
    if (const char* node = udev_device_get_devnode(device))
        return node;
    return Text(udev_device_get_syspath(device));
}

bool IsHub(udev_device* device)
{
    // 09 is the USB class code for hubs; sysfs gives it as two hex digits, so the text is compared
    // as it stands.
    return Text(udev_device_get_sysattr_value(device, "bDeviceClass")) == "09";
}

class UdevMonitor final : public IDeviceMonitor {
public:
    UdevMonitor(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor)
        : udev_(std::move(context)), monitor_(std::move(monitor))
    {
    }

    // The descriptor still belongs to the monitor: callers may wait on it but must not close it.
    int GetDescriptor() const override { return udev_monitor_get_fd(monitor_.get()); }

    std::vector<DeviceChange> ReadChanges() override
    {
        std::vector<DeviceChange> changes;
        // The monitor's socket is non-blocking: this stops when nothing waits.
        while (UdevPtr<udev_device> device{udev_monitor_receive_device(monitor_.get())}) {
            // Other actions, such as "change" or "bind", are read off the queue and dropped.
            const std::string action = Text(udev_device_get_action(device.get()));
            if (action == "add")
                changes.push_back({DeviceChangeKind::Arrived, PathOf(device.get())});
            else if (action == "remove")
                changes.push_back({DeviceChangeKind::Removed, PathOf(device.get())});
        }
        return changes;
    }

private:
    // Declared before the monitor, so it is destroyed after it.
    UdevPtr<udev> udev_;
    UdevPtr<udev_monitor> monitor_;
};

} // namespace

std::string SerialPortName(std::string_view deviceNode, std::string_view byIdFolder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // If the folder does not exist, ec is set, the loop is skipped and the plain node is returned.
    // That is usual when no USB serial adapter is plugged in.
    for (fs::directory_iterator it(byIdFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        // A link such as one leading to /dev/ttyUSB0 is resolved and compared with deviceNode,
        // which is not resolved itself. A broken link gives an empty path and an error; testing
        // the error keeps it from matching an empty deviceNode.
        if (fs::canonical(it->path(), linkError) == fs::path(deviceNode) && !linkError)
            return it->path().string();
    }
    return std::string(deviceNode);
}

// An empty result can mean that nothing is attached or that libudev failed; the two are not told
// apart.
std::vector<DeviceInterfaceRecord> UdevBackend::List(DeviceInterfaceClass kind)
{
    std::vector<DeviceInterfaceRecord> records;
    UdevPtr<udev> context{udev_new()};
    if (!context)
        return records;
    UdevPtr<udev_enumerate> enumerate{udev_enumerate_new(context.get())};
    if (!enumerate)
        return records;
    if (kind == DeviceInterfaceClass::SerialPort) {
        udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
    } else {
        udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
        // The "usb" subsystem also holds the interfaces of each device; this match keeps the
        // devices themselves.
        udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device");
    }
    if (udev_enumerate_scan_devices(enumerate.get()) < 0)
        return records;

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        // The entry's name is the device's sysfs path. A device unplugged since the scan gives
        // null and is skipped.
        UdevPtr<udev_device> device{udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry))};
        if (!device)
            continue;
        DeviceInterfaceRecord record;
        record.path = PathOf(device.get());
        // The device whose ids are read: the entry itself for USB kinds, replaced below by the USB
        // ancestor for a serial port.
        udev_device* usb = device.get();
        if (kind == DeviceInterfaceClass::SerialPort) {
            // Virtual terminals have no parent device: they are not ports.
            if (!udev_device_get_parent(device.get()) || !udev_device_get_devnode(device.get()))
                continue;
            record.portName = SerialPortName(record.path);
            // Owned by the child: not unreferenced here.
            usb = udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
        } else if (kind == DeviceInterfaceClass::USBHub && !IsHub(device.get())) {
            // Drops non-hubs when hubs are asked for. A listing of USB devices in general keeps
            // the hubs too.
            continue;
        }
        // Null for a serial port that is not on USB: it is still listed, with empty ids.
        if (usb) {
            record.vendorId = Text(udev_device_get_sysattr_value(usb, "idVendor"));
            record.productId = Text(udev_device_get_sysattr_value(usb, "idProduct"));
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::unique_ptr<IDeviceMonitor> UdevBackend::OpenMonitor()
{
    UdevPtr<udev> context{udev_new()};
    if (!context)
        return nullptr;
    // "udev" delivers events after the udev daemon has handled them, so the device node is
    // normally in place when an arrival is reported; "kernel" would be earlier.
    UdevPtr<udev_monitor> monitor{udev_monitor_new_from_netlink(context.get(), "udev")};
    if (!monitor)
        return nullptr;
    // The filter is set before receiving starts, so no other device's events get into the queue.
    // Serial ports are not reported as such, just the USB devices behind them.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
        return nullptr;
    return std::make_unique<UdevMonitor>(std::move(context), std::move(monitor));
}

} // namespace qel
