// The reader program's heap. libmdb converts every text value into a fresh buffer of its bind size and
// frees it straight after copying it out. glibc carves a block that large from the top of the heap and
// merges it back when freed, which costs more than converting the value: here a few such blocks are
// kept and handed out again. Everything else, and every block once the kept ones are in use, is
// glibc's, through its own entry points.
#include "dataaccess/MdbReaderHeap.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define QW_HEAP_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QW_HEAP_OFF 1
#endif
#endif

#if defined(QW_HEAP_OFF)

void mdbreader::KeepBlocksOf(std::size_t) {}

#else

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

constexpr int kBlocks = 4;
// Zero until the blocks are made; they never change after.
std::atomic<size_t> g_size{0};
void* g_blocks[kBlocks] = {};
// The blocks not handed out (null where one is). Only the thread that kept them takes them, so taking
// needs no locked instruction; any thread may give one back.
std::atomic<void*> g_idle[kBlocks] = {};
thread_local bool t_keeper = false;

// Which kept block P is, or -1.
int keptBlock(const void* p) {
    if (p == nullptr || g_size.load(std::memory_order_acquire) == 0)
        return -1;
    for (int i = 0; i < kBlocks; ++i)
        if (p == g_blocks[i])
            return i;
    return -1;
}

} // namespace

void mdbreader::KeepBlocksOf(std::size_t size) {
    if (size == 0 || g_size.load() != 0)
        return;
    for (int i = 0; i < kBlocks; ++i) {
        g_blocks[i] = __libc_malloc(size);
        if (!g_blocks[i]) {
            for (int j = 0; j < i; ++j)
                __libc_free(g_blocks[j]);
            return;
        }
        g_idle[i].store(g_blocks[i], std::memory_order_relaxed);
    }
    t_keeper = true;
    g_size.store(size, std::memory_order_release);
}

extern "C" void* malloc(size_t size) noexcept {
    if (size == g_size.load(std::memory_order_relaxed) && t_keeper) {
        for (auto& idle : g_idle)
            if (void* p = idle.load(std::memory_order_acquire)) {
                idle.store(nullptr, std::memory_order_relaxed);
                return p;
            }
    }
    return __libc_malloc(size);
}

extern "C" void free(void* p) noexcept {
    if (const int i = keptBlock(p); i >= 0) {
        g_idle[i].store(p, std::memory_order_release);
        return;
    }
    __libc_free(p);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size) noexcept {
    const int i = keptBlock(p);
    if (i < 0)
        return __libc_realloc(p, size);
    const size_t kept = g_size.load(std::memory_order_relaxed);
    if (size != 0 && size <= kept)
        return p;
    // As glibc's: a size of zero frees the block; a failed move leaves it as it was.
    void* moved = nullptr;
    if (size != 0) {
        moved = __libc_malloc(size);
        if (!moved)
            return nullptr;
        std::memcpy(moved, p, kept);
    }
    g_idle[i].store(p, std::memory_order_release);
    return moved;
}

extern "C" void* reallocarray(void* p, size_t count, size_t size) noexcept {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, bytes);
}

#endif
