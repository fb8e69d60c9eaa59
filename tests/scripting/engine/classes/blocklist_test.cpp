// The block list behind string lists, checked against a plain vector over long runs of random edits that
// cross block boundaries, split blocks and empty them.

#include "scripting/engine/classes/blocklist.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(BlockList, MatchesAVectorUnderRandomEdits) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    pse::BlockList<int> list;
    std::vector<int> ref;
    int next = 0;
    for (int step = 0; step < 20000; ++step) {
      unsigned op = rng() % 10;
      int n = static_cast<int>(ref.size());
      // Mostly growth with inserts at the ends and in the middle, then phases of deletes.
      bool shrinking = (step / 4000) % 2 == 1;
      if (n > 0 && (op < (shrinking ? 7u : 3u))) {
        int i = static_cast<int>(rng() % static_cast<unsigned>(n));
        list.erase(i);
        ref.erase(ref.begin() + i);
      } else if (op == 9 && n > 1) {
        int i = static_cast<int>(rng() % static_cast<unsigned>(n)),
            j = static_cast<int>(rng() % static_cast<unsigned>(n));
        std::swap(list[i], list[j]);
        std::swap(ref[static_cast<size_t>(i)], ref[static_cast<size_t>(j)]);
      } else {
        int i = op == 8 ? n : static_cast<int>(rng() % static_cast<unsigned>(n + 1));
        list.insert(i, next);
        ref.insert(ref.begin() + i, next);
        ++next;
      }
      ASSERT_EQ(static_cast<int>(ref.size()), list.size());
      if (step % 997 == 0 || ref.size() < 3) {
        for (int k = 0; k < list.size(); ++k)
          ASSERT_EQ(ref[static_cast<size_t>(k)], list[k]) << "step " << step;
        // Backwards too: the look-up hint must not only serve forward walks.
        for (int k = list.size() - 1; k >= 0; k -= 37)
          ASSERT_EQ(ref[static_cast<size_t>(k)], list[k]);
      }
    }
    std::vector<int> all = list.take();
    EXPECT_EQ(ref, all);
    EXPECT_EQ(0, list.size());
    list.assign(std::move(all));
    for (int k = 0; k < list.size(); ++k)
      ASSERT_EQ(ref[static_cast<size_t>(k)], list[k]);
  }
}

}  // namespace
