/*
 * Runs the stream operations on a POSIX descriptor through a Boost.Asio stream descriptor. Opening
 * by path makes a descriptor and hands it to opening by handle, which checks and assigns it under
 * ioLock and then empties the leftover bytes. A handle that is refused stays with whoever opened
 * it.
 */
#include "qel/HandleStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <fmt/format.h>

#include "AsioStreamForwarding.h"
#include "AsioTransfer.h"

namespace qel {

struct HandleStream::Impl : detail::AsioStream<boost::asio::posix::stream_descriptor> {
    using AsioStream::AsioStream;
};

HandleStream::HandleStream() : impl_(std::make_unique<Impl>(GetContext())) {}

HandleStream::~HandleStream() = default;

std::shared_ptr<HandleStream> HandleStream::Create()
{
    return std::shared_ptr<HandleStream>(new HandleStream());
}

Result<> HandleStream::Open(os_string_view path)
{
    const os_string name(path);
    // Without O_NOCTTY a terminal device could become the controlling terminal of the process;
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Fail({errno, boost::system::system_category()});
    auto adopted = Open(fd);
    if (!adopted)
        ::close(fd); // created here, so not the caller's to keep
    return adopted;
}

Result<> HandleStream::Open(NativeHandle handle)
{
    boost::system::error_code ec;
    {
        std::lock_guard guard(impl_->ioLock);
        if (impl_->guarded.IsOpenLocked())
            ec = boost::asio::error::already_open;
        else
            impl_->io.assign(handle, ec); // refuses what the reactor cannot watch
        if (!ec)
            impl_->guarded.AdoptLocked();
    }
    if (ec) {
        LogMessage(fmt::format("unable to use stream handle {}", static_cast<unsigned>(handle)), LogLevel::Error);
        return Fail(ec);
    }
    // Bytes kept from an earlier handle must not reach a reader of this one.
    impl_->leftover.Clear();
    return {};
}

QEL_FORWARD_ASIO_STREAM_OPERATIONS(HandleStream)

} // namespace qel
