#pragma once

#include <expected>
#include <future>

#include <boost/system/error_code.hpp>

namespace qel {

// What every fallible operation of the library returns: the value, or the
// reason it failed. Result<> carries no value.
template <class T = void>
using Result = std::expected<T, boost::system::error_code>;

// What asynchronous operations hand back; the future becomes ready exactly once.
template <class T = void>
using FutureResult = std::future<Result<T>>;

// Shorthand for the error side of a Result.
inline std::unexpected<boost::system::error_code> Fail(boost::system::error_code ec)
{
    return std::unexpected(ec);
}

} // namespace qel
