#pragma once

#include <cstdint>

namespace mdbreader {

// The reader's whole run for the file in argv[1], serving requests on stdin and sending frames on
// stdout; returns its exit status. addressSpaceInUse is added to its memory limit: a reader forked from
// a larger process starts with that much mapped already.
int RunReader(int argc, char** argv, std::uint64_t addressSpaceInUse);

} // namespace mdbreader
