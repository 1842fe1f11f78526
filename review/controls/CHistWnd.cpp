/*
 * Wraps a CTLM_Histogram whose look is fixed in the constructor. SetPicture sends an ask to a
 * ReviewHistogramCounter and keeps its ticket in m_nAsk. OnHistogramCounts accepts only the reply
 * with that ticket, and ShowCounts stores the counts, prepares the views at the inner client size
 * and repaints.
 */
#include "review/controls/CHistWnd.h"

#include "shell/app/AppMessages.h"

namespace {

constexpr unsigned kBins = 256;
// Every step-th pixel is counted: the graph's shape with an eighth of the work.
constexpr int kCountStep = 8;

} // namespace

BEGIN_MESSAGE_MAP(CHistWnd, CWnd)
ON_WM_PAINT()
ON_MESSAGE(WM_APP_HISTOGRAM_COUNTS, OnHistogramCounts)
END_MESSAGE_MAP()

CHistWnd::CHistWnd()
{
    m_histogram.Setup(kBins, 0, TRUE, TRUE, TRUE, RGB(225, 225, 225), RGB(0, 0, 0));
    m_histogram.SetChannelColor(0, RGB(255, 255, 255));
    m_histogram.SetChannelColor(1, RGB(255, 0, 0));
    m_histogram.SetChannelColor(2, RGB(0, 255, 0));
    m_histogram.SetChannelColor(3, RGB(0, 0, 255));
    m_histogram.SetMarkers(64, 225, RGB(0, 0, 255), RGB(255, 0, 0), FALSE);
    m_histogram.SetGain(2.0);
    m_histogram.SetStyle(1);
    m_histogram.SetView(CTLM_Histogram::kAll);
}

void CHistWnd::SetPicture(const SharedPicture& picture)
{
    // The weak_ptr keeps no picture alive. It is locked only to compare with the picture set last.
    if (picture && picture == m_Picture.lock())
        return;
    m_Picture = picture;
    // Zeroing the ticket makes any reply still pending for the previous picture stale.
    m_nAsk = 0;
    if (!picture || !picture->IsValid()) {
        ShowCounts(HistogramCounts());
        return;
    }
    if (!m_pCounter)
        m_pCounter = std::make_unique<ReviewHistogramCounter>(this);
    m_nAsk = m_pCounter->Ask(ReviewHistogramAsk{picture, kCountStep, kBins});
}

LRESULT CHistWnd::OnHistogramCounts(WPARAM, LPARAM counted)
{
    // The reply is owned here, so it is freed whether it is shown or dropped.
    const std::unique_ptr<ReviewCountedHistogram> made(reinterpret_cast<ReviewCountedHistogram*>(counted));
    // Stale replies and replies while nothing is awaited are dropped.
    if (made && made->ask == m_nAsk && m_nAsk != 0) {
        m_nAsk = 0;
        ShowCounts(std::move(made->counts));
    }
    return 0;
}

void CHistWnd::ShowCounts(HistogramCounts counts)
{
    m_histogram.SetCounts(std::move(counts));
    // Without a DC the counts are stored but not prepared.
    if (CDC* dc = GetDC()) {
        CRect client;
        GetClientRect(client);
        // The size matches the area OnPaint draws in, inside the one-pixel frame.
        client.DeflateRect(1, 1);
        m_histogram.Prepare(dc, client.Width(), client.Height());
        ReleaseDC(dc);
    }
    RedrawNow();
}

void CHistWnd::SetView(int view)
{
    if (view == m_histogram.GetView())
        return;
    m_histogram.SetView(view);
    RedrawNow();
}

void CHistWnd::SetShadowMarker(BYTE position)
{
    if (position == m_histogram.GetShadowMarker())
        return;
    m_histogram.SetShadowMarker(position);
    RedrawNow();
}

void CHistWnd::SetHighlightMarker(BYTE position)
{
    if (position == m_histogram.GetHighlightMarker())
        return;
    m_histogram.SetHighlightMarker(position);
    RedrawNow();
}

void CHistWnd::RedrawNow()
{
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CHistWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    dc.Draw3dRect(client, RGB(54, 54, 54), RGB(131, 131, 131));
    client.DeflateRect(1, 1);
    m_histogram.Draw(&dc, client);
}
