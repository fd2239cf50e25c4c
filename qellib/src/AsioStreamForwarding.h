#pragma once

// The stream operations that the handle, serial and TCP streams take
// unchanged from their AsioStream implementation record (impl_).
#define QEL_FORWARD_ASIO_STREAM_OPERATIONS(Class)                                                   \
    bool Class::IsOpen() const { return impl_->IsOpen(); }                                          \
    void Class::Close() { impl_->Close(); }                                                         \
    float Class::GetTimeout() const { return impl_->GetTimeout(); }                                 \
    void Class::SetTimeout(float seconds) { impl_->SetTimeout(seconds); }                           \
    FutureResult<std::uint64_t> Class::WriteAsync(const void* data, std::uint64_t size)             \
    {                                                                                               \
        return impl_->WriteAsync(data, size);                                                       \
    }                                                                                               \
    FutureResult<std::uint64_t> Class::ReadAsync(void* buffer, std::uint64_t size)                  \
    {                                                                                               \
        return impl_->ReadAsync(buffer, size);                                                      \
    }                                                                                               \
    FutureResult<std::string> Class::ReadUntilAsync(char delimiter) { return impl_->ReadUntilAsync(delimiter); } \
    Result<std::uint64_t> Class::Write(const void* data, std::uint64_t size) { return impl_->Write(data, size); } \
    Result<std::uint64_t> Class::Read(void* buffer, std::uint64_t size) { return impl_->Read(buffer, size); } \
    Result<std::string> Class::ReadUntil(char delimiter) { return impl_->ReadUntil(delimiter); }
