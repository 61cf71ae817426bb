#pragma once

#include <cstddef>

namespace mdbreader {

// From now on, blocks of exactly SIZE bytes the calling thread asks for come from a few kept for the
// purpose, and go back to them when freed (by any thread). Only the reader program has this heap;
// elsewhere, and in sanitizer builds, it does nothing. Called once.
void KeepBlocksOf(std::size_t size);

} // namespace mdbreader
