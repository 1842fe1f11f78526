// The browser loader's plan on its own: a list of items whose needs the test
// keeps, served step by step as the loader would (each step done at once),
// so that the order of the work shows without a window or a file.

#include "shell/browser/BrowserLoadPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An item's needs as the loader leaves them once a step is done.
struct Item {
    bool info = true;
    bool picture = true;
    bool final = true;
    bool checked = false;
    bool larger = false;
    std::uint64_t bytes = 0; // of the picture it holds
};

// A step as "kind:index", e.g. "cell:3", "final:0", "area:7", "info:12".
std::string Name(const BrowserLoadStep& step)
{
    static const char* const kKinds[] = {"none", "cell", "final", "area", "info"};
    return std::string(kKinds[static_cast<int>(step.kind)]) + ":" + std::to_string(step.index);
}

class PlanDriver {
public:
    explicit PlanDriver(int total) : items(static_cast<std::size_t>(total)) { view.total = total; }

    // Serves up to limit steps; their names.
    std::vector<std::string> Serve(int limit = 1000)
    {
        std::vector<std::string> names;
        for (int i = 0; i < limit; ++i) {
            const BrowserLoadStep step = plan.Next(view, [this](int index) { return NeedsOf(index); });
            if (step.kind == BrowserLoadKind::None)
                break;
            names.push_back(Name(step));
            Do(step);
        }
        return names;
    }

    BrowserItemNeeds NeedsOf(int index) const
    {
        const Item& item = items[static_cast<std::size_t>(index)];
        return {true, item.info, item.picture, !item.picture && item.final, item.checked, item.larger, item.bytes};
    }

    // What the loader leaves: a shown cell's first visit brings its quick
    // picture (a cell whose file has no quick picture gets its final one at
    // once); a cell around gets the picture of its area, of pictureBytes.
    void Do(const BrowserLoadStep& step)
    {
        Item& item = items[static_cast<std::size_t>(step.index)];
        switch (step.kind) {
        case BrowserLoadKind::Cell:
            item.info = false;
            item.checked = true;
            item.picture = false;
            item.bytes = pictureBytes;
            if (step.shown && finalAtOnce)
                item.final = false;
            break;
        case BrowserLoadKind::Final:
        case BrowserLoadKind::Area:
            item.final = step.side < kBrowserFinalPictureSide;
            item.larger = false;
            break;
        case BrowserLoadKind::Info:
            item.info = false;
            break;
        case BrowserLoadKind::None:
            break;
        }
    }

    BrowserLoadPlan plan;
    BrowserLoadView view;
    std::vector<Item> items;
    bool finalAtOnce = false;
    std::uint64_t pictureBytes = 0;
};

} // namespace

// The shown cells (items 4 to 6) first and whole, then the cells around them
// in turn below and above, nearest first, each with its area's side; then
// nothing more, every item's information having come with its cell.
TEST(BrowserLoadPlanTest, ShownCellsFirstAndWholeThenOutwards)
{
    PlanDriver driver(10);
    driver.view = {1, 4, 3, 100, false, 10};
    EXPECT_EQ(driver.Serve(),
              (std::vector<std::string>{"cell:4", "cell:5", "cell:6", "final:4", "final:5", "final:6", "cell:7",
                                        "cell:3", "cell:8", "cell:2", "cell:9", "cell:1", "cell:0"}));
}

// What the steps carry, case by case: the side a picture must reach and
// whether the cell shows.
TEST(BrowserLoadPlanTest, EachStepCarriesTheSideItsPictureMustReach)
{
    PlanDriver driver(3);
    driver.view = {1, 0, 1, 120, false, 3};
    struct Case {
        BrowserLoadKind kind;
        int index;
        bool shown;
        int side;
    };
    const Case cases[] = {
        {BrowserLoadKind::Cell, 0, true, 0},    {BrowserLoadKind::Final, 0, true, kBrowserFinalPictureSide},
        {BrowserLoadKind::Cell, 1, false, 120}, {BrowserLoadKind::Cell, 2, false, 120},
        {BrowserLoadKind::Area, 2, false, 120},
    };
    driver.items[2].larger = true; // its first picture does not reach its area
    for (const Case& expected : cases) {
        const BrowserLoadStep step = driver.plan.Next(driver.view, [&](int i) { return driver.NeedsOf(i); });
        SCOPED_TRACE(Name(step));
        EXPECT_EQ(step.kind, expected.kind);
        EXPECT_EQ(step.index, expected.index);
        EXPECT_EQ(step.shown, expected.shown);
        EXPECT_EQ(step.side, expected.side);
        driver.Do(step);
        if (step.kind == BrowserLoadKind::Cell && step.index == 2)
            driver.items[2].larger = true;
    }
}

// A shown cell whose first visit brought its final picture (a file without a
// quick picture) has no second step; by date, every item's information comes
// before the shown cells' final pictures.
TEST(BrowserLoadPlanTest, FinalAtOnceAndInformationFirstByDate)
{
    PlanDriver once(4);
    once.finalAtOnce = true;
    once.view = {1, 0, 2, 100, false, 4};
    EXPECT_EQ(once.Serve(), (std::vector<std::string>{"cell:0", "cell:1", "cell:2", "cell:3"}));

    PlanDriver byDate(4);
    byDate.view = {1, 0, 2, 100, true, 4};
    EXPECT_EQ(byDate.Serve(), (std::vector<std::string>{"cell:0", "cell:1", "info:2", "info:3", "final:0", "final:1",
                                                        "cell:2", "cell:3"}));
}

// A scroll (a new generation) moves the work at once to the newly shown
// cells, whatever the run was doing; the cells served before keep what they
// have and are not served again.
TEST(BrowserLoadPlanTest, AScrollMovesTheWorkToTheNewlyShownCells)
{
    PlanDriver driver(12);
    driver.view = {1, 0, 3, 100, false, 12};
    EXPECT_EQ(driver.Serve(4), (std::vector<std::string>{"cell:0", "cell:1", "cell:2", "final:0"}));
    driver.view = {2, 6, 3, 100, false, 12};
    EXPECT_EQ(driver.Serve(8), (std::vector<std::string>{"cell:6", "cell:7", "cell:8", "final:6", "final:7", "final:8",
                                                         "cell:9", "cell:5"}));
}

// Pictures dropped for the budget limit the reach: nothing at or beyond the
// rank is served again in this view, and a new view lifts the limit.
TEST(BrowserLoadPlanTest, TheReachEndsAtTheFirstDroppedRank)
{
    PlanDriver driver(8);
    driver.view = {1, 0, 2, 100, false, 8};
    EXPECT_EQ(driver.Serve(5), (std::vector<std::string>{"cell:0", "cell:1", "final:0", "final:1", "cell:2"}));
    driver.plan.LimitReach(6); // rank 6 is item 4 (rank 4 item 3, rank 5 none)
    EXPECT_EQ(driver.Serve(), (std::vector<std::string>{"cell:3", "info:4", "info:5", "info:6", "info:7"}));
    driver.view.generation = 2;
    EXPECT_EQ(driver.Serve(), (std::vector<std::string>{"cell:4", "cell:5", "cell:6", "cell:7"}));
}

// The cells around are served while the pictures nearer to the view leave
// the budget room for one more: the shown cells' whatever they cost, then
// outwards; a view moved on serves what its own nearness lets in, and what
// lies beyond it waits (its information alone still comes).
TEST(BrowserLoadPlanTest, TheCellsAroundAreServedWhileTheNearerPicturesFitTheBudget)
{
    PlanDriver driver(12);
    driver.pictureBytes = kBrowserFinalPictureBytes;
    // Six pictures: the shown cells' and four around.
    driver.view = {1, 4, 2, 100, false, 12, 6 * kBrowserFinalPictureBytes};
    EXPECT_EQ(driver.Serve(),
              (std::vector<std::string>{"cell:4", "cell:5", "final:4", "final:5", "cell:6", "cell:3", "cell:7",
                                        "cell:2", "info:0", "info:1", "info:8", "info:9", "info:10", "info:11"}));
    // Two cells on: 8 and 9 come in beside 4 and 5, which keep theirs; 2 and
    // 3, the farthest now, are what the grid then drops.
    driver.view = {2, 6, 2, 100, false, 12, 6 * kBrowserFinalPictureBytes};
    EXPECT_EQ(driver.Serve(), (std::vector<std::string>{"final:6", "final:7", "cell:8", "cell:9"}));
}

// The ranks outwards from the shown cells, and back.
TEST(BrowserLoadPlanTest, RanksGoOutwardsInTurn)
{
    const int first = 3;
    const int count = 2;
    const std::vector<int> byRank = {3, 4, 5, 2, 6, 1, 7, 0, 8};
    for (int rank = 0; rank < static_cast<int>(byRank.size()); ++rank) {
        EXPECT_EQ(BrowserLoadPlan::IndexAtRank(rank, first, count), byRank[static_cast<std::size_t>(rank)]);
        EXPECT_EQ(BrowserLoadPlan::RankOf(byRank[static_cast<std::size_t>(rank)], first, count), rank);
    }
}
