// The transitions' geometry: the progress of the painted frames, each
// effect's first and last frame, and the plane normals of the fold.

#include "output/slideshow/SlideTransitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace slideshow;

TEST(SlideTransitions, TheFramesRunFromOneTwentiethToOne)
{
    // Progress is the step divided by the step count: 1 of 20 gives 0.05 and 20 of 20 gives 1. A
    // count of 0 gives 0 rather than a division by zero.
    EXPECT_EQ(TransitionProgress(0, kTransitionSteps), 0.0) << "a paint before the first tick";
    EXPECT_DOUBLE_EQ(TransitionProgress(1, kTransitionSteps), 0.05);
    EXPECT_EQ(TransitionProgress(kTransitionSteps, kTransitionSteps), 1.0);
    EXPECT_EQ(TransitionProgress(5, 0), 0.0) << "no transition";
}

TEST(SlideTransitions, EachEffectsFirstAndLastFrame)
{
    EXPECT_DOUBLE_EQ(ZoomHalfSize(0.05), 0.05);
    EXPECT_EQ(ZoomHalfSize(1.0), 1.0) << "the new picture fills the window";
    // At the end the diamond's half-diagonal is 1.5, while the window's corners lie at |x| + |y| =
    // 2, so the old picture keeps the corners.
    EXPECT_EQ(DiamondHalfDiagonal(1.0), 1.5) << "the corners keep the old picture";
    EXPECT_EQ(CrossFadeWeights(1.0).current, 0.0);
    EXPECT_EQ(CrossFadeWeights(1.0).next, 1.0);
    // The new picture's weight is not linear in progress: at 0.5 it is 0.25 while the old
    // picture's weight is 0.5. The window test samples exactly this frame.
    EXPECT_DOUBLE_EQ(CrossFadeWeights(0.5).current, 0.5);
    EXPECT_DOUBLE_EQ(CrossFadeWeights(0.5).next, 0.25);
    // The cut runs across the window in its -1 to 1 coordinates, from the left edge at progress 0
    // to the right edge at 1.
    EXPECT_EQ(RollCut(0.0), -1.0);
    EXPECT_EQ(RollCut(1.0), 1.0) << "the roll has left the window";
}

TEST(SlideTransitions, TheRollIsACylinderAroundTheCut)
{
    // At p = 0.25 the strip starts at the cut, where texture coordinate s = p and z = -1. Half way
    // round it is at the same x, z = -0.7 and facing +z. The last vertex returns to the start x,
    // having taken up 0.075 × 2π ≈ 0.471 of s.
    const double p = 0.25;
    const RollVertex first = RollStripVertex(p, 0);
    EXPECT_DOUBLE_EQ(first.s, p) << "it starts where the flat part is cut";
    EXPECT_DOUBLE_EQ(first.x, RollCut(p));
    EXPECT_DOUBLE_EQ(first.z, -1.0);
    const RollVertex half = RollStripVertex(p, kStripPairs / 2);
    EXPECT_NEAR(half.x, RollCut(p), 1e-12);
    EXPECT_NEAR(half.z, -0.7, 1e-12) << "the far side is nearer the viewer by the diameter";
    EXPECT_NEAR(half.normal[2], 1.0, 1e-12);
    const RollVertex last = RollStripVertex(p, kStripPairs - 1);
    EXPECT_NEAR(last.x, first.x, 1e-12) << "a closed turn";
    EXPECT_NEAR(p - last.s, 0.075 * 2 * 3.14159265358979, 1e-12) << "0.471 texture widths";
}

TEST(SlideTransitions, TheFlapRunsFromTheFoldLineToItsTip)
{
    // The first pair lies on the fold line, from (2p - 1, 1) on the top edge to (-1, 1 - 2p) on
    // the left edge; at p = 0.5 that is (0, 1) to (-1, 0). The tip pair collapses to a single
    // point at x = 2p - 1, z = -0.8, and the middle pair bulges out to z = 0.
    for (const double p : {0.05, 0.5, 1.0}) {
        const FoldPair first = FoldStripPair(p, 0);
        EXPECT_DOUBLE_EQ(first.p1[0], 2 * p - 1);
        EXPECT_DOUBLE_EQ(first.p1[1], 1.0);
        EXPECT_DOUBLE_EQ(first.p2[0], -1.0);
        EXPECT_DOUBLE_EQ(first.p2[1], 1 - 2 * p);
        const FoldPair tip = FoldStripPair(p, kStripPairs - 1);
        EXPECT_NEAR(tip.p1[0], tip.p2[0], 1e-12);
        EXPECT_NEAR(tip.p1[1], tip.p2[1], 1e-12);
        EXPECT_NEAR(tip.p1[0], 2 * p - 1, 1e-12);
        EXPECT_NEAR(tip.p1[2], -0.8, 1e-12);
        EXPECT_NEAR(FoldStripPair(p, kStripPairs / 2).p1[2], 0.0, 1e-12) << "the bulge is nearest";
    }
}

TEST(SlideTransitions, PlaneNormals)
{
    Vec3 n{};
    // The result is the unit vector of v × u with a return of 1. Here (0,1,0) × (1,0,0) =
    // (0,0,-1). In the next case (0,0,3) × (2,0,0) = (0,6,0), which normalises to (0,1,0).
    EXPECT_EQ(UnitCrossProduct({1, 0, 0}, {0, 1, 0}, n), 1);
    EXPECT_EQ(n, (Vec3{0, 0, -1})) << "v x u";
    EXPECT_EQ(UnitCrossProduct({2, 0, 0}, {0, 0, 3}, n), 1);
    EXPECT_EQ(n, (Vec3{0, 1, 0}));
    // Parallel vectors have no normal, so the call returns 0 and leaves n at zero.
    EXPECT_EQ(UnitCrossProduct({1, 2, 3}, {2, 4, 6}, n), 0) << "parallel";
    EXPECT_EQ(n, (Vec3{0, 0, 0}));
    EXPECT_EQ(PlaneNormal({1, 0, 5}, {0, 1, 5}, {0, 0, 5}, n), 1);
    EXPECT_EQ(n, (Vec3{0, 0, -1}));
    // The tip of the fold: both points coincide with the previous one there only at p = 0.
    const FoldPair start = FoldStripPair(0.0, 0);
    // At p = 0 the fold formulas put both points of the pair at (-1, 1), the top-left corner. The
    // three points then span no plane, and PlaneNormal reports 0.
    EXPECT_EQ(PlaneNormal(start.p1, start.p2, {-1, 1, -0.8}, n), 0);
}

} // namespace
