// Runs the independent steps of one batch on several threads: the crawl's CPU-bound page work
// (parsing, validation, hashing) spread over the cores the process may run on.
//
// Thread rules: parallel_for() blocks its caller until every index is done; the caller works
// too. The threads are the call's own (never the runtime's pools, so a crawl task running on a
// pool thread cannot starve itself) and end before it returns.
#pragma once

#include <cstddef>
#include <functional>

namespace quillon::crawl {

// The number of CPUs this process may run on (its affinity mask), at least 1.
std::size_t usable_cpus();

// Calls body(i) once for every i in [0, count), on up to `threads` threads (the caller's
// included), in no particular order. An exception thrown by a body is rethrown here once every
// thread has stopped; the indices not yet started are then skipped.
void parallel_for(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t index)>& body);

}  // namespace quillon::crawl
