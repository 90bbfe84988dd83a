// Allocator tests: fixed scenarios as a table, then a seeded random model that
// checks the pool's structure and the largest-request promise after each step.
#include "lib/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// Owns the memory an allocator runs in. Elements of uint64_t give the pool 8-byte alignment, and
// the extra one covers sizes that are not a multiple of 8: 3000 bytes take 376 elements, or 3008
// bytes. tlsf stays null when creation is refused.
struct Pool {
    explicit Pool(size_t bytes) : memory(bytes / 8 + 1) {
        tlsf = tlsf_create_with_pool(memory.data(), bytes);
    }
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(memory.data()); }
    std::vector<uint64_t> memory;
    tlsf_t tlsf = nullptr;
};

struct WalkSummary {
    size_t blocks = 0, free_blocks = 0, largest_free = 0, total = 0;
};

// Collects the totals through the context pointer, because a callback without captures is what
// converts to a plain function pointer.
WalkSummary walk(tlsf_t tlsf) {
    WalkSummary s;
    tlsf_walk_pool(tlsf, [](void *, size_t size, bool used, void *ctx) {
        auto *s = static_cast<WalkSummary *>(ctx);
        ++s->blocks;
        s->total += size;
        if (!used) {
            ++s->free_blocks;
            s->largest_free = std::max(s->largest_free, size);
        }
    }, &s);
    return s;
}

TEST(Tlsf, PoolCreationKeepsTheFirstTwoWordsAndRejectsTinyPools) {
    std::vector<uint64_t> memory(1024);
    auto *words = reinterpret_cast<uint32_t *>(memory.data());
    // The pattern covers all 8192 bytes before the pool exists, so a write to the first two words
    // shows up. They are compared again after an allocation and a free, which also update the
    // pool's own data.
    std::fill(words, words + 2048, 0xA5A5A5A5u);
    tlsf_t tlsf = tlsf_create_with_pool(memory.data(), 8192);
    ASSERT_NE(tlsf, nullptr);
    EXPECT_EQ(words[0], 0xA5A5A5A5u);
    EXPECT_EQ(words[1], 0xA5A5A5A5u);
    EXPECT_GE(reinterpret_cast<uintptr_t>(tlsf), reinterpret_cast<uintptr_t>(words + 2));
    void *p = tlsf_malloc(tlsf, 100);
    tlsf_free(tlsf, p);
    EXPECT_EQ(words[0], 0xA5A5A5A5u);
    EXPECT_EQ(words[1], 0xA5A5A5A5u);
    EXPECT_EQ(tlsf_check(tlsf), 0);

    EXPECT_EQ(tlsf_create_with_pool(memory.data(), 64), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(memory.data(), 0), nullptr);
}

// Each row: a pool size, a script of steps and the number of free blocks left.
struct Step {
    char op;       // 'a' allocate, 'f' free, 'x' allocate and expect failure
    // Indices count refused requests too, since 'x' also takes a slot. In exhaust_then_free_all
    // the refused request is index 3, and the frees name 0, 2 and 1.
    size_t value;  // bytes, or index of an earlier allocation
};
struct Scenario {
    const char *name;
    size_t pool;
    std::vector<Step> steps;
    size_t free_blocks_after;
};

class TlsfScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(TlsfScenario, KeepsInvariantsAndMergesFreedNeighbours) {
    const Scenario &sc = GetParam();
    Pool pool(sc.pool);
    ASSERT_NE(pool.tlsf, nullptr);
    std::vector<void *> ptrs;
    for (const Step &step : sc.steps) {
        if (step.op == 'f') {
            tlsf_free(pool.tlsf, ptrs.at(step.value));
            // The slot is cleared, not removed, so later indices in the script keep their meaning.
            ptrs.at(step.value) = nullptr;
        } else {
            void *p = tlsf_malloc(pool.tlsf, step.value);
            ptrs.push_back(p);
            if (step.op == 'x') {
                EXPECT_EQ(p, nullptr) << "request of " << step.value;
                continue;
            }
            ASSERT_NE(p, nullptr) << "request of " << step.value;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            EXPECT_GE(tlsf_block_size(p), step.value);
            // Filling the whole requested size makes a block that is too short damage its
            // neighbour, which the structure check below can then notice.
            std::memset(p, 0xEE, step.value);
        }
        ASSERT_EQ(tlsf_check(pool.tlsf), 0);
    }
    EXPECT_EQ(walk(pool.tlsf).free_blocks, sc.free_blocks_after);
}

// The expected count includes the unused tail of the pool. In free_right_then_left_merges, blocks
// 0 and 1 join into one hole while block 2 keeps it apart from the tail, which gives 2. When
// everything is freed, 1 is left.
INSTANTIATE_TEST_SUITE_P(Cases, TlsfScenario, ::testing::Values(
    Scenario{"zero_size_request_fails", 4096, {{'x', 0}}, 1},
    Scenario{"tiny_request_gets_minimum_block", 4096, {{'a', 1}, {'a', 1}}, 1},
    Scenario{"free_middle_then_neighbours_merges_to_one",
             8192, {{'a', 100}, {'a', 200}, {'a', 300}, {'f', 1}, {'f', 0}, {'f', 2}}, 1},
    Scenario{"free_right_then_left_merges",
             8192, {{'a', 64}, {'a', 64}, {'a', 64}, {'f', 1}, {'f', 0}}, 2},
    Scenario{"hole_is_reused_for_a_fitting_request",
             8192, {{'a', 256}, {'a', 64}, {'f', 0}, {'a', 200}}, 2},
    Scenario{"request_larger_than_pool_fails", 4096, {{'x', 4096}, {'x', SIZE_MAX}}, 1},
    Scenario{"exhaust_then_free_all", 3000,
             {{'a', 500}, {'a', 500}, {'a', 500}, {'x', 500}, {'f', 0}, {'f', 2}, {'f', 1}}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Tlsf, LargestFreeRequestIsExactAtTheBoundary) {
    // Across pool sizes and fragmentation, asking for the reported size always
    // succeeds and one byte more always fails.
    for (size_t pool_size : {size_t{1400}, size_t{2000}, size_t{4096}, size_t{100000}, size_t{985872}}) {
        // A hold of 0 leaves the pool untouched; the others take a block first, so the answer is
        // also tested on a partly used pool.
        for (size_t hold : {size_t{0}, size_t{24}, size_t{1000}}) {
            Pool pool(pool_size);
            ASSERT_NE(pool.tlsf, nullptr);
            void *held = hold ? tlsf_malloc(pool.tlsf, hold) : nullptr;
            size_t largest = tlsf_largest_free_request(pool.tlsf);
            if (largest == 0) {
                EXPECT_EQ(tlsf_malloc(pool.tlsf, 1), nullptr);
                continue;
            }
            // An upper bound, not an equality: the reported request may be smaller than the
            // largest free block.
            EXPECT_LE(largest, walk(pool.tlsf).largest_free);
            // The request that must fail comes first, while the pool is still in the state the
            // answer described. For an answer of 1000, 1001 must return null and 1000 must then
            // succeed.
            EXPECT_EQ(tlsf_malloc(pool.tlsf, largest + 1), nullptr) << pool_size << "/" << hold;
            void *p = tlsf_malloc(pool.tlsf, largest);
            EXPECT_NE(p, nullptr) << pool_size << "/" << hold;
            tlsf_free(pool.tlsf, p);
            tlsf_free(pool.tlsf, held);
            EXPECT_EQ(tlsf_check(pool.tlsf), 0);
        }
    }
}

TEST(Tlsf, FullPoolReportsNothingFree) {
    Pool pool(2048);
    ASSERT_NE(pool.tlsf, nullptr);
    std::vector<void *> all;
    // The loop ends at the first refusal, so the pool cannot serve even 8 bytes when the largest
    // request is asked for.
    while (void *p = tlsf_malloc(pool.tlsf, 8)) {
        all.push_back(p);
    }
    EXPECT_EQ(tlsf_largest_free_request(pool.tlsf), 0u);
    for (void *p : all) {
        tlsf_free(pool.tlsf, p);
    }
    // One remaining free block shows that all the small neighbours merged again.
    EXPECT_EQ(walk(pool.tlsf).free_blocks, 1u);
    EXPECT_EQ(tlsf_check(pool.tlsf), 0);
}

TEST(Tlsf, CheckDetectsCorruption) {
    Pool pool(4096);
    void *a = tlsf_malloc(pool.tlsf, 64);
    void *b = tlsf_malloc(pool.tlsf, 64);
    // A zero here ties the later non-zero result to the overrun.
    ASSERT_EQ(tlsf_check(pool.tlsf), 0);
    // Overrun a's block into b's header, as a stray write would.
    std::memset(a, 0x11, tlsf_block_size(a) + 8);
    EXPECT_GT(tlsf_check(pool.tlsf), 0);
    (void)b;
}

// Random model: a map of live allocations mirrors the pool; after every step
// the structure is checked, contents of live blocks are intact, and the
// largest-request answer is honoured exactly.
TEST(Tlsf, RandomModelKeepsInvariants) {
    // Fixed seeds make the sequence repeatable, so the seed and step in a failure message are
    // enough to replay it.
    for (uint32_t seed : {1u, 2u, 3u, 42u}) {
        std::mt19937 rng(seed);
        Pool pool(64 * 1024);
        ASSERT_NE(pool.tlsf, nullptr);
        // Keyed by address because the overlap check needs the neighbours on both sides. The value
        // is the requested size and the fill byte.
        std::map<uint8_t *, std::pair<size_t, uint8_t>> live;
        for (int step = 0; step < 3000; ++step) {
            // Values 0 to 4 allocate, 5 to 8 free and 9 probes the largest request. An empty model
            // always allocates, which also keeps live.size() from being a zero divisor below.
            unsigned action = rng() % 10;
            if (action < 5 || live.empty()) {
                // About one request in four ranges up to 8000 bytes and the rest up to 200, mixing
                // large and small holes. Zero is never requested.
                size_t size = (rng() % 4 == 0) ? 1 + rng() % 8000 : 1 + rng() % 200;
                // Read before the allocation, which changes the answer.
                size_t largest = tlsf_largest_free_request(pool.tlsf);
                auto *p = static_cast<uint8_t *>(tlsf_malloc(pool.tlsf, size));
                // Only one direction is asserted here; refusal above the limit is tested by the
                // probe action.
                if (size <= largest) {
                    ASSERT_NE(p, nullptr) << "seed " << seed << " step " << step;
                }
                if (p) {
                    uint8_t fill = uint8_t(rng());
                    std::memset(p, fill, size);
                    // No overlap with any live block.
                    auto after = live.lower_bound(p);
                    // p is not in the map yet, so lower_bound finds the nearest live block above
                    // it. Blocks may touch, hence the non-strict comparison.
                    if (after != live.end()) {
                        ASSERT_LE(p + size, after->first);
                    }
                    // Without this test, std::prev would step before the first element.
                    if (after != live.begin()) {
                        auto before = std::prev(after);
                        ASSERT_LE(before->first + before->second.first, p);
                    }
                    live[p] = {size, fill};
                }
            } else if (action < 9) {
                auto it = std::next(live.begin(), rng() % live.size());
                // Contents are compared before the free, because afterwards the allocator may use
                // those bytes itself.
                for (size_t i = 0; i < it->second.first; ++i) {
                    ASSERT_EQ(it->first[i], it->second.second) << "seed " << seed;
                }
                tlsf_free(pool.tlsf, it->first);
                live.erase(it);
            } else {
                size_t largest = tlsf_largest_free_request(pool.tlsf);
                ASSERT_LE(largest, walk(pool.tlsf).largest_free);
                if (largest) {
                    ASSERT_EQ(tlsf_malloc(pool.tlsf, largest + 1), nullptr);
                    void *p = tlsf_malloc(pool.tlsf, largest);
                    ASSERT_NE(p, nullptr);
                    // The probe returns its block at once, so the model never needs to record it.
                    tlsf_free(pool.tlsf, p);
                }
            }
            ASSERT_EQ(tlsf_check(pool.tlsf), 0) << "seed " << seed << " step " << step;
        }
        for (auto &[p, info] : live) {
            tlsf_free(pool.tlsf, p);
        }
        EXPECT_EQ(walk(pool.tlsf).free_blocks, 1u);
        EXPECT_EQ(tlsf_check(pool.tlsf), 0);
    }
}

}  // namespace
