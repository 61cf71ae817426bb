#pragma once

#include <cstddef>

namespace mdbreader {

// From now on, blocks of exactly SIZE bytes come from a few kept for the purpose and go back to them
// when freed. Only the reader program has this heap; elsewhere, and in sanitizer builds, it does
// nothing. Called once, before any other thread starts.
void KeepBlocksOf(std::size_t size);

} // namespace mdbreader
