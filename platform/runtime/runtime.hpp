#pragma once
// The task runtime (detached tasks on a small pool of worker threads made on
// first use) and named threads with an explicit stack size.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/expected.hpp"

namespace nuvol {

// Starts `task` on one of the runtime's worker threads. Nobody waits for it;
// an exception escaping it ends that task only.
void spawn_task(std::function<void()> task);

// A POSIX thread with a name and a stack of exactly `stack_size` bytes.
// join() gives the body's result, or an error when the body failed (threw).
template <class T>
class NamedThread;

// spawn_named_thread<T>(name, stack_size, body) -> Expected<NamedThread<T>, Error>
// with the operating system's error text on failure. Defined in named_thread.hpp.

}  // namespace nuvol
