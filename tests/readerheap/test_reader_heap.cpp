// The reader program's heap: blocks of the kept size are handed out again, never to two holders at once,
// and realloc and free treat them as glibc's own blocks would be treated.
#include "dataaccess/MdbReaderHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// The one block size the heap keeps, set for the whole suite in SetUpTestSuite.
constexpr std::size_t kKept = 16384;

// volatile: the compiler may otherwise pair a malloc with its free and drop both.
void* volatile g_sink;

// Every test allocates through here, so each pointer is stored into g_sink and the malloc cannot
// be dropped.
void* allocate(std::size_t size) {
    void* p = std::malloc(size);
    g_sink = p;
    return p;
}

class ReaderHeap : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so every test sees blocks of kKept bytes being
    // kept.
    static void SetUpTestSuite() { mdbreader::KeepBlocksOf(kKept); }
};

TEST_F(ReaderHeap, AFreedBlockIsHandedOutAgain) {
    void* first = allocate(kKept);
    ASSERT_NE(first, nullptr);
    std::free(first);
    void* again = allocate(kKept);
    // The kept block just freed is the one handed out for the next request of the same size.
    EXPECT_EQ(again, first);
    std::free(again);
}

// Each of the twelve held blocks is filled with its own byte, i + 1; reading the first, middle and
// last byte of each shows whether two blocks overlap.
TEST_F(ReaderHeap, BlocksHeldAtOnceAreDistinctAndWholeBeyondTheKeptOnes) {
    std::vector<unsigned char*> held;
    for (int i = 0; i < 12; ++i) {
        auto* p = static_cast<unsigned char*>(allocate(kKept));
        ASSERT_NE(p, nullptr);
        std::memset(p, i + 1, kKept);
        held.push_back(p);
    }
    // The set is as large as the vector only if all twelve addresses differ.
    EXPECT_EQ(std::set<unsigned char*>(held.begin(), held.end()).size(), held.size());
    for (int i = 0; i < 12; ++i)
        for (std::size_t at : {std::size_t{0}, kKept / 2, kKept - 1})
            ASSERT_EQ(held[static_cast<std::size_t>(i)][at], i + 1) << "block " << i;
    for (unsigned char* p : held)
        std::free(p);
}

TEST_F(ReaderHeap, ReallocKeepsTheBytesAndGivesTheBlockBack) {
    struct Case {
        std::size_t to;
        bool samePlace;
    };
    // Shrinking to a quarter, or keeping the same size, stays in place; growing to four times the
    // size must move the block.
    for (const Case c : {Case{kKept / 4, true}, Case{kKept, true}, Case{4 * kKept, false}}) {
        SCOPED_TRACE(c.to);
        auto* p = static_cast<unsigned char*>(allocate(kKept));
        for (std::size_t i = 0; i < kKept; ++i)
            p[i] = static_cast<unsigned char>(i * 7);
        const auto was = reinterpret_cast<std::uintptr_t>(p);
        auto* q = static_cast<unsigned char*>(std::realloc(p, c.to));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) == was, c.samePlace);
        // Only the bytes that fit in both sizes must survive; for the quarter case that is kKept /
        // 4 bytes.
        for (std::size_t i = 0; i < std::min(c.to, kKept); ++i)
            ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7)) << i;
        if (c.to > kKept) {
            // Writing the whole grown tail shows the full new size can be used.
            std::memset(q + kKept, 0xab, c.to - kKept);
            // The block it left is free again, while the moved bytes stay where they went.
            void* next = allocate(kKept);
            // The realloc gave the old kept block back, so the next kept-size allocation returns
            // that address.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next), was);
            // Zeroing the reused block must not reach the moved bytes: q[0] is still 0 * 7 = 0 and
            // q[1] is still 7.
            std::memset(next, 0, kKept);
            EXPECT_EQ(q[0], 0);
            EXPECT_EQ(q[1], 7);
            std::free(next);
        }
        std::free(q);
    }
}

TEST_F(ReaderHeap, ReallocToNothingFreesTheBlock) {
    void* p = allocate(kKept);
    const auto was = reinterpret_cast<std::uintptr_t>(p);
    // realloc to size 0 returns null here and frees the block, which the next allocation then gets
    // back at the same address.
    EXPECT_EQ(std::realloc(p, 0), nullptr);
    void* again = allocate(kKept);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again), was);
    std::free(again);
}

// free(nullptr), odd sizes, growing a small block, and calloc of exactly the kept size all have to
// work; calloc's last byte must still read as zero.
TEST_F(ReaderHeap, OtherSizesAndNullPassThrough) {
    std::free(nullptr);
    void* small = allocate(100);
    void* large = allocate(kKept + 1);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    void* grown = std::realloc(small, 5000);
    ASSERT_NE(grown, nullptr);
    std::free(grown);
    std::free(large);
    void* zeroed = std::calloc(kKept, 1);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(zeroed)[kKept - 1], 0);
    std::free(zeroed);
}

// Four threads, this one included, each run 200000 rounds of allocate, mark, check and free.
TEST_F(ReaderHeap, ThreadsNeverShareABlock) {
    // The keeping thread (this one) and others at once, each freeing some blocks the keeper took.
    std::atomic<int> clashes{0};
    std::atomic<void*> handed{nullptr};
    auto work = [&](int t) {
        // The mark repeats the byte t + 1 in all eight bytes; for thread 2 it is
        // 0x0303030303030303.
        const auto mark = static_cast<std::uint64_t>(t + 1) * 0x0101010101010101ull;
        for (int i = 0; i < 200000; ++i) {
            auto* p = static_cast<std::uint64_t*>(allocate(kKept));
            p[0] = mark;
            p[kKept / 8 - 1] = mark;
            // A compiler-only barrier between writing the marks and reading them back; a thread
            // sharing the block would have overwritten a mark in between.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (p[0] != mark || p[kKept / 8 - 1] != mark)
                ++clashes;
            // Every third round, thread 0 parks its block in handed and frees the block it
            // replaces; other threads take whatever is parked and free it with their own, so
            // thread 0's blocks are freed on other threads.
            if (t == 0 && i % 3 == 0) {
                if (void* old = handed.exchange(p))
                    std::free(old);
            } else if (t != 0 && i % 3 == 0) {
                std::free(handed.exchange(nullptr));
                std::free(p);
            } else {
                std::free(p);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < 4; ++t)
        threads.emplace_back(work, t);
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    // Frees the last parked block, if one is left.
    std::free(handed.exchange(nullptr));
    EXPECT_EQ(clashes, 0);
}

TEST_F(ReaderHeap, ABlockFreedByAnotherThreadComesBack) {
    void* p = allocate(kKept);
    const auto was = reinterpret_cast<std::uintptr_t>(p);
    // The block is freed on another thread, yet the next allocation here still gets it back.
    std::thread([p] { std::free(p); }).join();
    void* again = allocate(kKept);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again), was);
    std::free(again);
}

} // namespace
