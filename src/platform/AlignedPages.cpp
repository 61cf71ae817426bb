/*
 * Reserves twice the requested size, keeps the one block inside it that is aligned to that size,
 * and unmaps the slack on either side. Free gives the block back and ignores null.
 */
#include "platform/AlignedPages.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace AlignedPages {

void* Allocate(std::size_t size) {
    // Map twice the size and unmap what lies outside the aligned block.
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Rounds START up to the next multiple of SIZE: with SIZE 0x10000 and START 0x7f0000003000,
    // ALIGNED is 0x7f0000010000.
    const std::uintptr_t aligned = (start + size - 1) & ~(std::uintptr_t(size) - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + 2 * size;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    return reinterpret_cast<void*>(aligned);
}

void Free(void* block, std::size_t size) {
    if (block)
        munmap(block, size);
}

} // namespace AlignedPages
