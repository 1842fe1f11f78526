#pragma once
// The histogram panel's child window: it holds one CTLM_Histogram, has the
// panel's current picture counted off the window's thread and paints the
// selected view inside a 3-D frame.

#include "review/controls/CTLM_Histogram.h"
#include "review/core/ReviewHistogramCounter.h"

#include <cstdint>
#include <memory>

class CHistWnd : public CWnd {
public:
    CHistWnd();

    // Shows the histogram of a picture (every 8th pixel counted), its views
    // rendered at the client size less a pixel on each side. None, or one
    // without pixels, shows at once; any other is counted on the counter's
    // thread and shown when its counts come, unless another picture was set
    // since: until then the histogram shown stays. The picture shown already,
    // or being counted, is not counted again.
    void SetPicture(const SharedPicture& picture);
    // Each stores the value and redraws, only when it changed.
    void SetView(int view);
    void SetShadowMarker(BYTE position);
    void SetHighlightMarker(BYTE position);

    const CTLM_Histogram& Histogram() const { return m_histogram; }

protected:
    afx_msg void OnPaint();
    afx_msg LRESULT OnHistogramCounts(WPARAM, LPARAM counted);
    DECLARE_MESSAGE_MAP()

private:
    void ShowCounts(HistogramCounts counts);
    void RedrawNow();

    CTLM_Histogram m_histogram;
    std::weak_ptr<const CET_Dib> m_Picture; // the picture set last
    std::uint64_t m_nAsk = 0;               // the counts awaited, 0 for none
    std::unique_ptr<ReviewHistogramCounter> m_pCounter;
};
