// Drawing through the window layer, timed beside the plain mechanism in the
// same run, alternately; each result is checked once before timing.
//   - DrawText of 1,000 single-line captions cut with an ellipsis, beside
//     QPainter::drawText of the same strings elided by QFontMetrics, in the
//     same face and size ("x_qt": the layer's time over Qt's; goal: at most 2);
//   - a 1920 x 1080 repaint of the histogram panel with its captions, beside a
//     plain fill of the same surface ("x_fill").
// Runs headless (offscreen, as the tests).

#include "SideBySide.h"

#include "platform/reference/QtReference.h"
#include "toolkit/controls/CStringItemDrawer.h"
#include "toolkit/drawing/CET_Histogram.h"
#include "toolkit/pictures/CET_Dib.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using sidebyside::Fail;
using sidebyside::Surface;

// ---------------------------------------------------------------------------
// Captions with an ellipsis

constexpr int kCaptions = 1000;
constexpr int kCellWidth = 150, kCellHeight = 18, kColumns = 5, kRows = 40;

std::vector<std::u16string> Captions()
{
    std::vector<std::u16string> captions;
    for (int i = 0; i < kCaptions; ++i) {
        const std::string text = "IMG_" + std::to_string(1000 + i) + " taken on the second day of the trip.kvr";
        captions.emplace_back(text.begin(), text.end());
    }
    return captions;
}

RECT Cell(int i)
{
    const int column = i % kColumns, row = (i / kColumns) % kRows;
    return {column * kCellWidth, row * kCellHeight, (column + 1) * kCellWidth, (row + 1) * kCellHeight};
}

void BM_DrawTextCaptions(benchmark::State& state)
{
    const std::vector<std::u16string> captions = Captions();
    std::vector<RECT> cells;
    for (int i = 0; i < kCaptions; ++i)
        cells.push_back(Cell(i));
    const int width = kColumns * kCellWidth, height = kRows * kCellHeight;
    Surface surface(width, height, 32);
    LOGFONTW lf{};
    lf.lfHeight = -11;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    CFont font;
    font.CreateFontIndirect(&lf);
    CFont* oldFont = surface.dc.SelectObject(&font);
    surface.dc.SetBkMode(TRANSPARENT);
    platform::reference::CaptionPainter qt(width, height, face, 11, captions);

    auto drawLayer = [&] {
        for (int i = 0; i < kCaptions; ++i) {
            RECT cell = cells[static_cast<std::size_t>(i)];
            DrawTextW(surface.dc, captions[static_cast<std::size_t>(i)].c_str(), -1, &cell,
                      DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        }
    };
    auto drawQt = [&] { qt.Draw(cells); };
    // Checked once: both draw text inside the first cell, and the layer cuts it with an ellipsis.
    surface.dc.FillSolidRect(0, 0, width, height, RGB(255, 255, 255));
    drawLayer();
    if (!surface.Inked(cells[0], RGB(255, 255, 255)))
        Fail("no caption drawn");
    std::u16string cut = captions[0];
    cut.resize(cut.size() + 4);
    RECT first = cells[0];
    DrawTextW(surface.dc, cut.data(), -1, &first, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_MODIFYSTRING);
    if (std::u16string(cut.c_str()).substr(std::u16string(cut.c_str()).size() - 3) != u"...")
        Fail("no ellipsis");
    qt.Fill(RGB(255, 255, 255));
    drawQt();
    if (!qt.Inked(cells[0], RGB(255, 255, 255)))
        Fail("no caption drawn by Qt");

    sidebyside::TimeAlternately(state, drawLayer, drawQt, qt.Bits(), "x_qt", kCaptions);
    surface.dc.SelectObject(oldFont);
}
BENCHMARK(BM_DrawTextCaptions)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---------------------------------------------------------------------------
// The histogram panel with captions, full screen

void BM_HistogramRepaint(benchmark::State& state)
{
    Surface surface(1920, 1080, 32);
    // A 1024 x 683 picture of gradients, counted once.
    CET_Dib picture;
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 1024;
        info.bmiHeader.biHeight = 683;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        std::vector<BYTE> bits(static_cast<std::size_t>(DibRowBytes(1024, 24) * 683));
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = static_cast<BYTE>((i * 7 + i / 3072) & 0xFF);
        picture.Set(&info, bits.data(), static_cast<DWORD>(bits.size()));
    }
    CET_Histogram histogram;
    histogram.Setup(256, 0, TRUE, TRUE, TRUE, RGB(225, 225, 225), RGB(0, 0, 0));
    const COLORREF channels[4] = {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int i = 0; i < 4; ++i)
        histogram.SetChannelColor(i, channels[i]);
    histogram.SetMarkers(64, 225, RGB(0, 0, 255), RGB(255, 0, 0), FALSE);
    histogram.SetStyle(1);
    histogram.SetGain(2.0);
    histogram.Count(&picture, 1);
    std::vector<CStringItemDrawer> captions(8);
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const std::string text = "Channel caption " + std::to_string(i) + " with its value 1/250 s F8";
        captions[i].SetText(std::u16string(text.begin(), text.end()));
        captions[i].SetTextColor(RGB(0, 0, 0));
    }
    auto repaint = [&] {
        histogram.Draw(&surface.dc, CRect(0, 0, 1920, 1080));
        for (std::size_t i = 0; i < captions.size(); ++i) {
            const int top = 20 + 30 * static_cast<int>(i);
            captions[i].Draw(&surface.dc, CRect(20, top, 260, top + 24));
        }
    };
    repaint();
    if (surface.Pixel(0, 540) != RGB(0, 0, 0))
        Fail("frame");
    if (!surface.Inked(RECT{20, 20, 260, 44}, RGB(225, 225, 225)))
        Fail("caption");
    auto fill = [&] { surface.dc.FillSolidRect(0, 0, 1920, 1080, RGB(225, 225, 225)); };
    fill();
    if (surface.Inked(RECT{0, 0, 1920, 1080}, RGB(225, 225, 225)))
        Fail("plain fill");

    sidebyside::TimeAlternately(state, repaint, fill, surface.bits, "x_fill", 1);
}
BENCHMARK(BM_HistogramRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
