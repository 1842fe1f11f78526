// Region algebra: combinations in bands, rounded rectangles, frames, and
// coordinates at the limits.

#include "platform/core/Region.h"

#include <gtest/gtest.h>

#include <climits>

using platform::core::Region;
using Op = Region::Op;

namespace {

// The region's rows as text: '#' inside, '.' outside, over [0, w) x [0, h).
std::vector<std::string> Picture(const Region& r, int w, int h)
{
    // Samples Contains at each integer point; in the And case below, RECT{2, 2, 4, 4} shows '#'
    // only in columns and rows 2 and 3, so right and bottom edges fall outside.
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x)
            row += r.Contains(POINT{x, y}) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(Region, CombinationsKeepBandsAndCoalesce)
{
    // a and b overlap in the 2 x 2 square {2, 2, 4, 4}: And keeps only it, Xor leaves it as a
    // hole, and Diff cuts it out of a.
    const Region a(RECT{0, 0, 4, 4}), b(RECT{2, 2, 6, 6});
    struct Case {
        Op op;
        std::vector<std::string> picture;
    } cases[] = {
        {Op::And, {"......", "......", "..##..", "..##..", "......", "......"}},
        {Op::Or, {"####..", "####..", "######", "######", "..####", "..####"}},
        {Op::Xor, {"####..", "####..", "##..##", "##..##", "..####", "..####"}},
        {Op::Diff, {"####..", "####..", "##....", "##....", "......", "......"}},
    };
    for (const Case& c : cases) {
        const Region r = Region::Combine(a, b, c.op);
        EXPECT_EQ(Picture(r, 6, 6), c.picture);
        // Bands never overlap and are sorted.
        for (std::size_t i = 1; i < r.Rects().size(); ++i) {
            const RECT& p = r.Rects()[i - 1];
            const RECT& q = r.Rects()[i];
            // A shared top means the same band, where the next rect must start at or after the
            // previous one's right edge; touching is allowed.
            EXPECT_TRUE(q.top > p.top || (q.top == p.top && q.left >= p.right));
        }
    }
    // Or gives three bands, each one rect: rows 0-2 spanning columns 0-4, rows 2-4 spanning 0-6
    // and rows 4-6 spanning 2-6.
    EXPECT_EQ(Region::Combine(a, b, Op::Or).Rects().size(), 3u);
    EXPECT_EQ(Region::Combine(a, b, Op::And).Bounds(), (RECT{2, 2, 4, 4}));
    // Touching rectangles with the same spans are one.
    const Region stacked = Region::Combine(Region(RECT{0, 0, 5, 2}), Region(RECT{0, 2, 5, 7}), Op::Or);
    ASSERT_EQ(stacked.Rects().size(), 1u);
    EXPECT_EQ(stacked.Rects()[0], (RECT{0, 0, 5, 7}));
    EXPECT_EQ(stacked, Region(RECT{0, 0, 5, 7}));
    // Empty and inverted rectangles are empty regions.
    EXPECT_TRUE(Region(RECT{5, 5, 5, 9}).Empty());
    EXPECT_TRUE(Region(RECT{9, 9, 1, 1}).Empty());
    EXPECT_TRUE(Region::Combine(a, a, Op::Xor).Empty());
}

TEST(Region, RoundedRectanglesCutTheirCornersAndLeaveOutTheLastColumnAndRow)
{
    // Each 4 x 4 corner ellipse removes one pixel per corner here, and column 8 and row 6 of the 9
    // x 7 rectangle stay out.
    const Region round = Region::RoundRect(RECT{0, 0, 9, 7}, 4, 4);
    EXPECT_EQ(Picture(round, 9, 7), (std::vector<std::string>{".######..", "########.", "########.", "########.",
                                                              "########.", ".######..", "........."}));
    // Larger ellipses cut more; sizes beyond the rectangle are clamped.
    EXPECT_EQ(Picture(Region::RoundRect(RECT{0, 0, 11, 11}, 10, 10), 10, 10)[0], "...####...");
    EXPECT_FALSE(Region::RoundRect(RECT{0, 0, 4, 4}, 100, 100).Empty());
    // A 1 x 1 rectangle loses its only column and row, so nothing is left.
    EXPECT_TRUE(Region::RoundRect(RECT{0, 0, 1, 1}, 4, 4).Empty());
}

TEST(Region, FramesAreTheEdgePixels)
{
    // Frame(1, 1) keeps pixels within one column of the left and right edges and one row of the
    // top and bottom, leaving the hole {2, 2, 5, 4}.
    EXPECT_EQ(Picture(Region(RECT{1, 1, 6, 5}).Frame(1, 1), 7, 6),
              (std::vector<std::string>{".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."}));
    EXPECT_EQ(Picture(Region::RoundRect(RECT{0, 0, 9, 7}, 4, 4).Frame(1, 1), 8, 6),
              (std::vector<std::string>{".######.", "#......#", "#......#", "#......#", "#......#", ".######."}));
    // Wider frames: two pixels across, one down.
    EXPECT_EQ(Picture(Region(RECT{0, 0, 6, 4}).Frame(2, 1), 6, 4),
              (std::vector<std::string>{"######", "##..##", "##..##", "######"}));
    EXPECT_TRUE(Region().Frame(1, 1).Empty());
}

TEST(Region, CoordinatesAtTheLimitsStayInRange)
{
    // Its width, INT_MAX - INT_MIN, does not fit in an int, yet the region still contains the
    // origin.
    Region r(RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    EXPECT_TRUE(r.Contains(POINT{0, 0}));
    r.Offset(INT_MAX, INT_MAX);
    EXPECT_LE(r.Bounds().left, r.Bounds().right);
    Region e = Region::Everything();
    e.Offset(INT_MIN, 5); // squashed against the limit: nothing is left
    EXPECT_TRUE(e.Empty());
    // x = 10 lies outside RECT{-10, -10, 10, 10}, so that column survives the difference.
    EXPECT_TRUE(Region::Combine(Region::Everything(), Region(RECT{-10, -10, 10, 10}), Op::Diff).Contains(POINT{10, 0}));
    EXPECT_TRUE(Region(RECT{0, 0, 10, 10}).Intersects(RECT{9, 9, 20, 20}));
    // Touching at x = 10 is no intersection, while sharing pixel 9, 9 is one.
    EXPECT_FALSE(Region(RECT{0, 0, 10, 10}).Intersects(RECT{10, 0, 20, 10}));
}
