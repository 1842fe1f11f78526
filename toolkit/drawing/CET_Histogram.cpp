/*
 * Keeps settings and per-channel counts, then draws them with one vertical line per pixel column.
 * Setup and SetCounts keep every channel's count vector either empty or exactly m_bins long.
 * DrawChannel relies on this when it indexes counts by bin. Draw calls DrawChannel for the four
 * channels, then adds marker lines and a frame or base line. All lines use coordinates from 0, not
 * from rect's corner.
 */
#include "toolkit/drawing/CET_Histogram.h"

#include "platform/afx/AfxDC.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Clamps before converting, so huge counts times scale, or a marker over a tiny step, cannot
// overflow int.
int TruncateToInt(double v)
{
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// A pen selected into a DC for a scope; the DC's pen comes back after.
class ScopedPen {
public:
    // The DC must not be null; the constructor selects into it at once.
    ScopedPen(CDC* dc, COLORREF colour, int width = 1) : m_dc(dc), m_pen(PS_SOLID, width, colour)
    {
        m_previous = dc->SelectObject(&m_pen);
    }
    ~ScopedPen() { m_dc->SelectObject(m_previous); }
    ScopedPen(const ScopedPen&) = delete;
    ScopedPen& operator=(const ScopedPen&) = delete;

private:
    CDC* m_dc;
    CPen m_pen;
    CPen* m_previous;
};

void VerticalLine(CDC* dc, int x, int from, int to)
{
    dc->MoveTo(x, from);
    dc->LineTo(x, to);
}

} // namespace

void CET_Histogram::Setup(unsigned bins, int scaleToMaximum, BOOL frame, BOOL fill, BOOL gradient, COLORREF background,
                          COLORREF frameColour)
{
    // Old counts are dropped because they may hold a different number of bins than the new
    // setting.
    m_counts = HistogramCounts();
    m_bins = bins;
    m_scaleToMaximum = scaleToMaximum;
    m_frame = frame;
    m_fill = fill;
    m_gradient = gradient;
    m_background = background;
    m_frameColour = frameColour;
}

void CET_Histogram::SetChannelColor(int index, COLORREF colour)
{
    if (index >= 0 && index < 4)
        m_channelColours[index] = colour;
}

void CET_Histogram::SetMarkers(int position1, int position2, COLORREF colour1, COLORREF colour2, BOOL colourClippedEnds)
{
    m_markers[0] = position1;
    m_markers[1] = position2;
    m_markerColours[0] = colour1;
    m_markerColours[1] = colour2;
    m_colourClippedEnds = colourClippedEnds;
}

const unsigned* CET_Histogram::Counts(int channel) const
{
    return channel >= 0 && channel < 4 && !m_counts.of[channel].empty() ? m_counts.of[channel].data() : nullptr;
}

void CET_Histogram::Count(const CET_Dib* picture, int step)
{
    SetCounts(CountHistogram(picture, step, m_bins));
}

void CET_Histogram::SetCounts(HistogramCounts counts)
{
    // Every channel must match m_bins. Otherwise all counts are discarded, so Counts returns null
    // and nothing is drawn.
    const bool fits = std::all_of(std::begin(counts.of), std::end(counts.of),
                                  [&](const std::vector<unsigned>& bins) { return bins.size() == m_bins; });
    m_counts = fits ? std::move(counts) : HistogramCounts();
}

int CET_Histogram::HorizontalMargin() const
{
    // Markers need 8 pixels on each side, whether or not there is a frame.
    if (m_markersShown)
        return 8;
    return m_frame ? 1 : 0;
}

int CET_Histogram::VerticalMargin() const
{
    return m_frame ? 1 : 0;
}

double CET_Histogram::ColumnStep(int width) const
{
    const int columns = width - 2 * HorizontalMargin();
    // Example: 256 bins at width 266 with markers shown gives 250 columns, or 1.024 bins per
    // column. When there are no columns, the step is m_bins, so only the first column shows bin 0.
    return width > 2 && columns > 0 ? static_cast<double>(m_bins) / columns : static_cast<double>(m_bins);
}

void CET_Histogram::Draw(CDC* dc, CRect rect)
{
    if (!dc)
        return;
    const int width = rect.Width(), height = rect.Height();
    if (m_fill)
        dc->FillSolidRect(rect, m_background);
    const int hm = HorizontalMargin();
    for (int channel = 0; channel < 4; ++channel)
        DrawChannel(dc, rect, channel);
    const double xScale = ColumnStep(width);
    if (m_markersShown) {
        for (int i = 0; i < 2; ++i) {
            const ScopedPen pen(dc, m_markerColours[i]);
            // Marker positions are in bins, turned into columns by the same step and then moved
            // past the margin. Example: 128 / 1.024 = 125, plus 8, gives x 133.
            VerticalLine(dc, TruncateToInt(m_markers[i] / xScale) + hm, height - 1, 1);
        }
    }
    if (m_frame) {
        const ScopedPen pen(dc, m_frameColour);
        // A closed outline along the last pixel row and column of the rectangle.
        const POINT outline[5] = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}, {0, 0}};
        dc->MoveTo(outline[0]);
        for (int i = 1; i < 5; ++i)
            dc->LineTo(outline[i]);
    } else {
        // Without a frame, a 2-pixel base line is drawn instead.
        const ScopedPen pen(dc, m_frameColour, 2);
        dc->MoveTo(0, height - 1);
        dc->LineTo(width, height - 1);
    }
}

void CET_Histogram::DrawChannel(CDC* dc, CRect rect, int channel)
{
    const unsigned* counts = Counts(channel);
    if (!dc || !counts || m_bins == 0)
        return;
    const int width = rect.Width(), height = rect.Height();
    const int hm = HorizontalMargin(), vm = VerticalMargin();
    double scale = 1.0;
    // With scaleToMaximum, the tallest bin fills the height inside the margins. Otherwise a bin
    // holding a fortieth of all samples does. Example: 10000 samples, height 102 and margin 1 give
    // scale 100 / 250 = 0.4, so 250 counts become 100 pixels.
    if (m_scaleToMaximum) {
        if (m_counts.maxima[channel] != 0)
            scale = (height - 2.0 * vm) / m_counts.maxima[channel];
    } else if (m_counts.sampled != 0) {
        scale = (height - 2.0 * vm) / (m_counts.sampled / 40.0);
    }
    scale *= m_gain;
    const double step = ColumnStep(width);
    const int bottom = height - 1;
    const COLORREF colour = m_channelColours[channel];
    const int m1 = TruncateToInt(m_markers[0] / step), m2 = TruncateToInt(m_markers[1] / step);
    const ScopedPen channelPen(dc, colour);
    double position = 0;
    for (int x = hm; x < width - hm; ++x) {
        // The bin at the accumulated position, never beyond the last one.
        const auto bin = static_cast<unsigned>(std::clamp(position, 0.0, static_cast<double>(m_bins - 1)));
        const double scaled = std::clamp(counts[bin] * scale, -1e9, 1e9);
        // Every column shows at least 1 pixel and never more than height-1, whatever the gain.
        const int h = std::max(1, std::min(static_cast<int>(scaled), height - 1));
        const int top = bottom - h;
        position += step;
        if (m_gradient) {
            // Black at the left edge, the channel's colour at the right.
            const double f = width > 1 ? static_cast<double>(x) / (width - 1) : 1.0;
            const COLORREF shade =
                RGB(static_cast<BYTE>(GetRValue(colour) * f), static_cast<BYTE>(GetGValue(colour) * f),
                    static_cast<BYTE>(GetBValue(colour) * f));
            const ScopedPen pen(dc, shade);
            VerticalLine(dc, x, bottom - vm, top);
        } else if (m_colourClippedEnds && (x <= m1 || x >= m2)) {
            const ScopedPen pen(dc, x <= m1 ? m_markerColours[0] : m_markerColours[1]);
            VerticalLine(dc, x, bottom, top);
        } else {
            VerticalLine(dc, x, bottom, top);
        }
    }
}
