#pragma once
// The order of the browser grid's loading work, without the window: which
// item the loader serves next and with what. The shown cells come first and
// whole (their information and first picture in view order, then their final
// pictures); then the cells around them, nearest first (the next item below
// and the next above in turn), each with the picture its area needs; then
// the information of every other item (before the shown cells' final
// pictures when the grid sorts by date, which needs it). The cells around are
// served only while the pictures nearer to the view than them leave room for
// one more in the grid's budget: the budget keeps what is nearest, and what it
// cannot keep is not loaded.
//
// The grid asks it under its item lock, with the view it shows and what each
// item lacks; the plan keeps its place between the questions, and starts
// again from the shown cells whenever the view's generation moves on (a
// scroll, a new cell size, a new order).

#include <cstdint>
#include <functional>
#include <vector>

// The long side of a shown cell's final picture.
constexpr int kBrowserFinalPictureSide = 360;
// The most a picture to come may cost the budget (a square final picture).
constexpr std::uint64_t kBrowserFinalPictureBytes =
    4ull * std::uint64_t{kBrowserFinalPictureSide} * std::uint64_t{kBrowserFinalPictureSide};

// What the grid shows.
struct BrowserLoadView {
    unsigned generation = 0;  // moves on at every change of the view or the order
    int first = 0;            // the first shown item
    int count = 0;            // how many cells show
    int side = 0;             // the long side of a cell's picture area
    bool byDate = false;      // the order needs every item's information
    int total = 0;            // the items listed
    std::uint64_t budget = 0; // the bytes of pictures the items may hold (0: no limit)
};

// What an item lacks, as the grid tells it.
struct BrowserItemNeeds {
    bool listed = false;     // false: no item at that index
    bool info = false;       // its shooting information
    bool picture = false;    // any picture (none held, and none failed)
    bool final = false;      // its final picture (a picture held, and the final one may come)
    bool checked = false;    // the loader looked at its file in this run
    bool larger = false;     // a picture that reaches the cell's area (when it is around)
    std::uint64_t bytes = 0; // what the picture it holds costs the budget
};

enum class BrowserLoadKind {
    None,  // nothing left to do in this view
    Cell,  // the item's first visit: its information, its file checked, its first picture
    Final, // a shown cell's final picture
    Area,  // a cell around: a picture that reaches its area
    Info,  // the shooting information alone
};

struct BrowserLoadStep {
    BrowserLoadKind kind = BrowserLoadKind::None;
    int index = -1;
    bool shown = false;
    // What the picture must reach: 0 for a shown cell's first picture (its
    // quickest), kBrowserFinalPictureSide for its final one, the area's side
    // around.
    int side = 0;
};

class BrowserLoadPlan {
public:
    using NeedsOf = std::function<BrowserItemNeeds(int index)>;

    // The next step in the view; kind None when every item within reach has
    // what the view needs.
    BrowserLoadStep Next(const BrowserLoadView& view, const NeedsOf& needs);
    // No item at this rank or beyond is served again in this view (their
    // pictures were dropped for the budget).
    void LimitReach(long long rank);

    // The rank of an item from the shown cells outwards: the shown items
    // first to last, then the items below and above in turn, nearest first.
    static long long RankOf(int index, int first, int count);
    // The index at a rank (outside the list when that side has ended).
    static long long IndexAtRank(long long rank, int first, int count);

private:
    enum class Phase { ShownCells, ShownFinals, Around, Info };

    void Restart(const BrowserLoadView& view);
    BrowserLoadStep StepOfPhase(Phase phase, const BrowserLoadView& view, const NeedsOf& needs);
    // Whether one more picture at the cursor would take the pictures nearer
    // to the view past the budget.
    bool BeyondBudget(const BrowserLoadView& view) const;

    unsigned m_generation = ~0u;
    bool m_started = false;
    std::vector<Phase> m_phases;
    std::size_t m_phase = 0;
    long long m_cursor = 0; // the next rank (or index, for the information) to look at
    long long m_reach = 0;  // no rank at or beyond it is served in this view
    // The bytes of the pictures held by the shown cells and the cells around
    // before the cursor.
    std::uint64_t m_nearBytes = 0;
};
