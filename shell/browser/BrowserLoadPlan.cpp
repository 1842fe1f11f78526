/*
 * Walks the phases chosen at each restart and keeps a cursor between calls: a rank, or an index in
 * the Info phase. Each call returns the first step that the needs callback shows is wanted. A
 * returned step is not passed over: the next call examines the same rank again, so the grid must
 * change that item's needs or it is handed out again. Once every phase yields nothing, the plan
 * stays done until the view's generation changes.
 */
#include "shell/browser/BrowserLoadPlan.h"

#include <algorithm>
#include <limits>

namespace {

constexpr long long kNoLimit = std::numeric_limits<long long>::max();

} // namespace

// Example with first 10 and count 5: indices 10 to 14 get ranks 0 to 4, then 15 gets 5, 9 gets 6,
// 16 gets 7 and 8 gets 8. IndexAtRank undoes this, with even steps below and odd steps above.
long long BrowserLoadPlan::RankOf(int index, int first, int count)
{
    if (index >= first && index < first + count)
        return index - first;
    if (index >= first + count)
        return count + 2LL * (index - first - count);
    return count + 2LL * (first - 1 - index) + 1;
}

long long BrowserLoadPlan::IndexAtRank(long long rank, int first, int count)
{
    if (rank < count)
        return first + rank;
    const long long step = rank - count;
    return step % 2 == 0 ? first + count + step / 2 : first - 1 - step / 2;
}

void BrowserLoadPlan::LimitReach(long long rank)
{
    m_reach = std::min(m_reach, rank);
}

void BrowserLoadPlan::Restart(const BrowserLoadView& view)
{
    m_generation = view.generation;
    m_started = true;
    m_phases = view.byDate ? std::vector<Phase>{Phase::ShownCells, Phase::Info, Phase::ShownFinals, Phase::Around}
                           : std::vector<Phase>{Phase::ShownCells, Phase::ShownFinals, Phase::Around, Phase::Info};
    m_phase = 0;
    m_cursor = 0;
    m_reach = kNoLimit;
}

BrowserLoadStep BrowserLoadPlan::Next(const BrowserLoadView& view, const NeedsOf& needs)
{
    if (!m_started || view.generation != m_generation)
        Restart(view);
    for (; m_phase < m_phases.size(); ++m_phase, m_cursor = 0) {
        const BrowserLoadStep step = StepOfPhase(m_phases[m_phase], view, needs);
        if (step.kind != BrowserLoadKind::None)
            return step;
    }
    return {};
}

BrowserLoadStep BrowserLoadPlan::StepOfPhase(Phase phase, const BrowserLoadView& view, const NeedsOf& needs)
{
    if (phase == Phase::Info) {
        for (; m_cursor < view.total; ++m_cursor) {
            const int index = static_cast<int>(m_cursor);
            if (needs(index).info)
                return {BrowserLoadKind::Info, index, false, 0};
        }
        return {};
    }
    const bool shown = phase != Phase::Around;
    const int count = std::max(view.count, 0);
    // On entering the phase, the held bytes of the shown cells are summed once, and the cursor
    // jumps past their ranks.
    if (phase == Phase::Around && m_cursor < count) {
        // The shown cells keep their pictures whatever the budget.
        m_nearBytes = 0;
        for (long long rank = 0; rank < count; ++rank) {
            const long long index = IndexAtRank(rank, view.first, count);
            if (index >= 0 && index < view.total)
                m_nearBytes += needs(static_cast<int>(index)).bytes;
        }
        m_cursor = count;
    }
    // The last rank either side of the shown cells can have.
    const long long lastRank = count + 2LL * std::max<long long>(view.total - view.first - count, view.first) + 1;
    const long long last = shown ? count - 1 : std::min(m_reach - 1, lastRank);
    for (; m_cursor <= last; ++m_cursor) {
        const long long index = IndexAtRank(m_cursor, view.first, count);
        if (index < 0 || index >= view.total)
            continue;
        const BrowserItemNeeds item = needs(static_cast<int>(index));
        if (!item.listed)
            continue;
        const int at = static_cast<int>(index);
        if (phase == Phase::ShownFinals) {
            if (item.final)
                return {BrowserLoadKind::Final, at, true, kBrowserFinalPictureSide};
            continue;
        }
        if (!shown && (item.picture || item.larger) && BeyondBudget(view)) {
            // What lies farther is not loaded in this view: the budget would drop it again.
            LimitReach(m_cursor);
            return {};
        }
        if (item.info || item.picture || !item.checked)
            return {BrowserLoadKind::Cell, at, shown, shown ? 0 : view.side};
        if (!shown && item.larger)
            return {BrowserLoadKind::Area, at, false, view.side};
        // A cell around that needs nothing adds its bytes, so each farther cell is measured
        // against everything nearer.
        if (!shown)
            m_nearBytes += item.bytes;
    }
    return {};
}

bool BrowserLoadPlan::BeyondBudget(const BrowserLoadView& view) const
{
    // A budget of 0 never stops loading. Example: kBrowserFinalPictureBytes is 518400 (4 x 360 x
    // 360), so with a budget of 10,000,000 bytes, 9,600,000 near bytes already leave no room.
    return view.budget > 0 && m_nearBytes + kBrowserFinalPictureBytes > view.budget;
}
