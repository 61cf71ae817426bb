#pragma once

#include <cstddef>

// Memory taken straight from the system in blocks aligned to their own size (a power of two, a
// multiple of the page size). Freeing gives the pages back at once, so that a large structure freed
// piece by piece lowers the process's resident size instead of leaving holes in the heap; pages
// never written cost no memory. Throws std::bad_alloc when the system refuses.
namespace AlignedPages {
void* Allocate(std::size_t size);
void Free(void* block, std::size_t size);
} // namespace AlignedPages
