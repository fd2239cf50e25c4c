/*
 * Implements the adapter's USB access with libusb's synchronous calls. Open lists the devices,
 * keeps those with the board's vendor and product numbers, sorts them by where they are plugged in
 * and opens the one asked for. The resulting pipe owns the device handle and the claimed
 * interface, and shares ownership of the libusb context. Reads go through a LinkoraPacketReader,
 * so the device is asked for whole packets; writes go straight to the endpoint.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <libusb.h>

#include "RVL/Device/Scanner/Linkora/LinkoraPacketReader.h"
#include "RVL/Device/Scanner/Linkora/LinkoraUsb.h"

namespace qel {
namespace {

constexpr std::uint16_t BoardVendorId = 0x04D8;
constexpr std::uint16_t BoardProductId = 0xFCBD;
constexpr int BoardInterface = 0;
// The board's data pipe is endpoint 1 in both directions.
constexpr unsigned char DataEndpoint = 1;

// Ends the libusb session when the last owner lets go. A null context means that initialisation
// failed and there is nothing to end.
struct Context
{
    libusb_context* context = nullptr;
    ~Context()
    {
        if (context)
            libusb_exit(context);
    }
};

LinkoraPipeError MakeError(int code)
{
    LinkoraPipeError error;
    error.code = code;
    error.text = libusb_strerror(code);
    if (code == LIBUSB_ERROR_TIMEOUT)
        error.kind = LinkoraPipeError::Kind::TimedOut;
    else if (code == LIBUSB_ERROR_NO_DEVICE)
        error.kind = LinkoraPipeError::Kind::EndOfFile;
    return error;
}

unsigned int ToMilliseconds(std::chrono::nanoseconds timeout)
{
    // libusb reads 0 as "no limit": the shortest wait it can do is 1 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    // The cast drops fractions: 1.5 ms gives 1, and 0.4 ms gives 0, which the clamp raises to 1. A
    // negative timeout also becomes 1.
    return static_cast<unsigned int>(std::clamp<long long>(ms, 1, 0x7FFFFFFF));
}

class LibusbPipe final : public LinkoraPipe
{
public:
    // Takes over an open handle whose BoardInterface is already claimed; the destructor gives both
    // back. The packet size is raised to at least 64, which also covers a descriptor that reports
    // 0.
    LibusbPipe(std::shared_ptr<Context> context, libusb_device_handle* handle, unsigned char in,
               unsigned char out, std::size_t packetSize)
        : m_context(std::move(context)), m_handle(handle), m_in(in), m_out(out),
          m_reader(std::max<std::size_t>(packetSize, 64))
    {
    }
    // The interface has to be released while the handle is still open. m_context is destroyed
    // after this body, so libusb_exit cannot run before the handle is closed.
    ~LibusbPipe() override
    {
        libusb_release_interface(m_handle, BoardInterface);
        libusb_close(m_handle);
    }

    LinkoraTransfer Read(void* buffer, std::size_t count, std::chrono::nanoseconds timeout) override
    {
        return m_reader.Read(static_cast<unsigned char*>(buffer), count,
                             [&](std::span<unsigned char> packet) -> LinkoraTransfer {
                                 int transferred = 0;
                                 const int rc = libusb_bulk_transfer(m_handle, m_in, packet.data(),
                                                                     static_cast<int>(packet.size()), &transferred,
                                                                     ToMilliseconds(timeout));
                                 // libusb can report a timeout although some bytes arrived. Those
                                 // are returned as a success, since dropping them would lose part
                                 // of a reply.
                                 if (rc != 0 && transferred <= 0)
                                     return std::unexpected(MakeError(rc));
                                 return static_cast<std::size_t>(std::max(transferred, 0));
                             });
    }

    LinkoraTransfer Write(const void* buffer, std::size_t count, std::chrono::nanoseconds timeout) override
    {
        // libusb wants a mutable buffer; the board's requests are short.
        std::vector<unsigned char> data(static_cast<const unsigned char*>(buffer),
                                        static_cast<const unsigned char*>(buffer) + count);
        int transferred = 0;
        const int rc = libusb_bulk_transfer(m_handle, m_out, data.data(), static_cast<int>(data.size()),
                                            &transferred, ToMilliseconds(timeout));
        // A partly sent request counts as a success with the shorter length, which the caller has
        // to compare with what it asked for.
        if (rc != 0 && transferred == 0)
            return std::unexpected(MakeError(rc));
        return static_cast<std::size_t>(transferred);
    }

private:
    std::shared_ptr<Context> m_context;
    libusb_device_handle* m_handle;
    unsigned char m_in;
    unsigned char m_out;
    // The board may answer with more than a request asks for: whole
    // packets are read, and what a short read leaves waits for the next.
    LinkoraPacketReader m_reader;
};

struct Endpoints
{
    unsigned char in = LIBUSB_ENDPOINT_IN | DataEndpoint;
    unsigned char out = LIBUSB_ENDPOINT_OUT | DataEndpoint;
    std::size_t packetSize = 64;
};

// Starts from the defaults (0x81 in, 0x01 out, 64 bytes) and replaces only the packet size, so a
// device without a readable active configuration still gets a complete set.
Endpoints FindEndpoints(libusb_device* device)
{
    Endpoints endpoints;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || !config)
        return endpoints;
    if (config->bNumInterfaces > BoardInterface && config->interface[BoardInterface].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[BoardInterface].altsetting[0];
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_ADDRESS_MASK) != DataEndpoint)
                continue;
            if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN)
                endpoints.packetSize = ep.wMaxPacketSize;
        }
    }
    libusb_free_config_descriptor(config);
    return endpoints;
}

struct Candidate
{
    // Borrowed from the device list: valid only until the list is freed, unless libusb_open has
    // taken a reference of its own.
    libusb_device* device;
    std::vector<std::uint8_t> place; // bus number, then the port path
};

class LibusbLinkoraUsb final : public LinkoraUsb
{
public:
    OpenResult Open(int deviceIndex) override
    {
        OpenResult result;
        if (deviceIndex < 0)
            return result;
        auto context = std::make_shared<Context>();
        if (libusb_init(&context->context) != 0) {
            context->context = nullptr;
            return result;
        }
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context->context, &list);
        if (count < 0)
            return result;
        std::vector<Candidate> boards;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != BoardVendorId
                || descriptor.idProduct != BoardProductId)
                continue;
            Candidate candidate{list[i], {libusb_get_bus_number(list[i])}};
            std::array<std::uint8_t, 8> ports{};
            // A negative result is an error code; the board is then placed by its bus number
            // alone.
            const int depth = libusb_get_port_numbers(list[i], ports.data(), static_cast<int>(ports.size()));
            candidate.place.insert(candidate.place.end(), ports.begin(), ports.begin() + std::max(depth, 0));
            boards.push_back(std::move(candidate));
        }
        // Places compare element by element, so on one bus port 2 comes before port 2.4, and that
        // before port 3. The index thus follows the sockets, not the order in which libusb lists
        // the devices.
        std::sort(boards.begin(), boards.end(),
                  [](const Candidate& a, const Candidate& b) { return a.place < b.place; });
        if (static_cast<std::size_t>(deviceIndex) < boards.size()) {
            result.found = true;
            libusb_device* device = boards[static_cast<std::size_t>(deviceIndex)].device;
            libusb_device_handle* handle = nullptr;
            if (libusb_open(device, &handle) == 0) {
                // Detaching fails harmlessly where no kernel driver holds it.
                libusb_set_auto_detach_kernel_driver(handle, 1);
                // Claiming is what detaches a kernel driver, so the auto-detach setting has to
                // come first. If the claim fails, no pipe exists to own the handle and it is
                // closed here; the result is then found with a null pipe.
                if (libusb_claim_interface(handle, BoardInterface) == 0) {
                    const Endpoints endpoints = FindEndpoints(device);
                    result.pipe = std::make_unique<LibusbPipe>(context, handle, endpoints.in, endpoints.out,
                                                               endpoints.packetSize);
                } else {
                    libusb_close(handle);
                }
            }
        }
        libusb_free_device_list(list, 1);
        return result;
    }
};

} // namespace

std::shared_ptr<LinkoraUsb> CreateLinkoraUsb()
{
    return std::make_shared<LibusbLinkoraUsb>();
}

} // namespace qel
