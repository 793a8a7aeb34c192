#pragma once
// One line of at most a given length from a stream whose reads wait until a deadline.
#include <cstddef>
#include <functional>
#include <string>

#include "internal/error.h"

namespace internal {

// Reads more of the stream into buf (at most size bytes) and returns how many came (0: none yet, it
// is called again), waiting no longer than the caller's deadline; the deadline passing, the end of the
// stream and failures are its errors.
using ReadSome = std::function<Result<size_t>(char* buf, size_t size)>;

// The text up to the first line break, without it. pending holds bytes read earlier and keeps those
// after the break for the next line; more is called only while no break is there. More than max bytes
// before the break fail with tooLong, an error of more is returned as it is.
Result<std::string> ReadLine(std::string& pending, size_t max, const ReadSome& more, const Error& tooLong);

}  // namespace internal
