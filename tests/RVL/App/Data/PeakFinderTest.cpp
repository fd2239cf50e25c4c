#include "RVL/App/Data/PeakFinder.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

using namespace qel;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The search written out step by step; the fast finder must agree with it.
std::vector<std::size_t> ReferencePeaks(std::vector<float> v, int k)
{
    std::vector<std::size_t> out;
    if (v.empty() || k <= 0)
        return out;
    while (true)
    {
        std::size_t s = 0;
        for (std::size_t i = 1; i < v.size(); ++i)
            if (v[i] > v[s])
                s = i;
        if (v[s] == -kInfinity)
            break;
        std::size_t l = s, r = s;
        while (l > 0 && !(v[l - 1] > v[l]))
            --l;
        while (r + 1 < v.size() && !(v[r + 1] > v[r]))
            ++r;
        out.push_back(s);
        for (std::size_t i = l; i <= r; ++i)
            v[i] = -kInfinity;
        if (out.size() == static_cast<std::size_t>(k))
            break;
    }
    return out;
}

} // namespace

TEST(PeakFinder, Examples)
{
    using V = std::vector<std::size_t>;
    struct Case { std::vector<float> spectrum; int k; V peaks; };
    const Case cases[] = {
        {{1, 5, 3, 8, 2}, 2, V{3, 1}},
        {{1, 5, 3, 8, 2}, 5, V{3, 1}},
        {{1, 5, 3, 8, 2}, 0, V{}},
        {{1, 5, 3, 8, 2}, -1, V{}},
        {{}, 3, V{}},
        {{-kInfinity, -kInfinity, -kInfinity}, 3, V{}},
        // A plateau belongs to the first bin of its top, flanks included.
        {{0, 4, 4, 4, 1, 6, 2}, 3, V{5, 1}},
        {{2, 9, 9, 2, 9}, 3, V{1, 4}},
        // Bins already wiped do not stop a later walk.
        {{3, 1, 7, 1, 2}, 3, V{2, 0, 4}},
        {{-kInfinity, 1, -kInfinity, 2}, 5, V{3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPeakIndices(c.spectrum, c.k), c.peaks) << ::testing::PrintToString(c.spectrum) << " k=" << c.k;
}

TEST(PeakFinder, AgreesWithStepByStepSearch)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round)
    {
        std::size_t n = 1 + rng() % 60;
        std::vector<float> v(n);
        for (float& x : v)
        {
            unsigned pick = rng() % 20;
            x = pick == 0 ? -kInfinity : pick == 1 ? std::nanf("") : static_cast<float>(rng() % 6);
        }
        int k = static_cast<int>(rng() % 12);
        ASSERT_EQ(FindPeakIndices(v, k), ReferencePeaks(v, k)) << ::testing::PrintToString(v) << " k=" << k;
    }
}
