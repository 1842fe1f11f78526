// The two picture windows of the toolkit, timed beside plain Qt drawing in
// the same run, alternately; each result is checked once before timing.
//   - a 1920 x 1080 page of 160-pixel thumbnails painted by the thumbnail
//     window (cells, pictures, captions) beside QPainter drawing the same
//     pictures and captions at the same places ("x_qt"; goal: at most 1.5);
//   - 10,000 items scrolled a page at a time, each page painted ("page_ms");
//   - a 24-megapixel picture fitted to 1920 x 1080 by the image window beside
//     a plain scaled QPainter::drawImage ("x_qt"; goal: at most 1.5).
// Runs headless (offscreen, as the tests).

#include "SideBySide.h"

#include "platform/reference/QtReference.h"
#include "support/DibBuilder.h"
#include "toolkit/imagewindow/CET_ImageWndOrg.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/records/FileOperations.h"
#include "toolkit/thumbnails/CET_ThumbnailWnd.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pt = platform::testing;
using sidebyside::Fail;
using sidebyside::Surface;
using Clock = std::chrono::steady_clock;
using QtPage = platform::reference::PagePainter;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A bottom-up 24-bit picture of a gradient.
CET_Dib* MakePicture(int width, int height, int seed)
{
    return testsupport::MakeBottomUpDib(width, height,
                                        [seed](int x, int y) { return RGB((x ^ y) + seed * 7, y * 2, x + seed); })
        .release();
}

// The picture as Qt holds it, converted to the page's format (so that
// QPainter converts nothing while timed).
int AddToPage(QtPage& page, const CET_Dib& dib)
{
    return page.AddPicture(dib.bits, dib.GetWidth(), std::abs(dib.GetHeight()), dib.GetHeight() > 0);
}

// A thumbnail window of items that need no files and no loader: 160-pixel
// pictures in 180 x 215 cells.
class BenchThumbs : public CET_ThumbnailWnd {
public:
    CET_ThumbnailData* CreateItem(const FString& path) override
    {
        auto* item = new CET_ThumbnailData;
        item->m_Path = path;
        item->m_FileName = GetFileNamePart(path);
        return item;
    }
    void StartLoader() override {}
    void CreateIn(CWnd& frame)
    {
        SetScrollDirection(SB_VERT);
        Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), &frame, 1);
        Init();
        SetLayout(180, 215, 10, 10, 2, 2, 10, 10, 170, 170, 5, 185, 175, 205);
    }
    void Fill(int count, int pictures)
    {
        FArray<FString> paths;
        for (int i = 0; i < count; ++i) {
            const std::string name = "/bench/IMG_" + std::to_string(10000 + i) + ".jpg";
            paths.Append(FString(name.c_str()));
        }
        SetFiles(&paths);
        LockItems();
        for (int i = 0; i < count; ++i) {
            m_Items.GetAt(i)->SetPicture(MakePicture(i % 2 ? 160 : 120, i % 2 ? 120 : 160, i % pictures));
            m_Items.GetAt(i)->m_bSelected = i % 7 == 0;
        }
        UnlockItems();
    }
    const CET_ThumbnailDataManager& Items() const { return m_Items; }
};

struct Windows {
    std::unique_ptr<BenchThumbs> thumbs;
    CWnd frame;
    Windows()
    {
        pt::Init();
        frame.CreateEx(0, u"Frame", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), nullptr, 0);
    }
};

void BM_ThumbnailPage(benchmark::State& state)
{
    Windows w;
    BenchThumbs thumbs;
    thumbs.CreateIn(w.frame);
    const int perPage = thumbs.GetColumns() * thumbs.GetRowsPerPage();
    thumbs.Fill(perPage, 16);

    Surface surface(kWidth, kHeight, 24);
    // Qt draws the same into a page of the same 24-bit pixels: white page, cell
    // fills, the pictures fitted into the same frames, the centred captions.
    QtPage page(kWidth, kHeight);
    std::vector<QtPage::Cell> cells;
    for (int i = 0; i < perPage; ++i) {
        const CET_ThumbnailData* item = thumbs.Items().GetAt(i);
        QtPage::Cell cell;
        cell.cell = thumbs.GetItemOrigin(i);
        cell.filled = true;
        cell.fill = item->m_bSelected ? RGB(192, 192, 255) : RGB(225, 225, 225);
        cell.picture = AddToPage(page, *item->m_pDib);
        cell.pictureRect = CET_Calc::FitRectInRect(
            thumbs.GetItemPictRect(i), CRect(0, 0, page.PictureWidth(cell.picture), page.PictureHeight(cell.picture)));
        cell.captionRect = thumbs.GetItemCaptionRect(i);
        cell.caption = item->m_FileName.GetText();
        cells.push_back(cell);
    }
    auto drawQt = [&] { page.Draw(cells); };
    auto drawLayer = [&] {
        surface.dc.SetStretchBltMode(COLORONCOLOR);
        thumbs.DrawItems(&surface.dc);
    };
    drawLayer();
    drawQt();
    // The centre of the first picture is the gradient's first corner colour.
    const CPoint centre = thumbs.GetItemPictRect(0).CenterPoint();
    const COLORREF mine = surface.Pixel(centre.x, centre.y), qt = page.Pixel(centre.x, centre.y);
    if (GetRValue(mine) != GetRValue(qt) || GetGValue(mine) != GetGValue(qt))
        Fail("thumbnail pixels differ from Qt's");

    sidebyside::TimeAlternately(state, drawLayer, drawQt, page.Bits(), "x_qt");
    state.counters["items"] = perPage;
    thumbs.DestroyWindow();
    w.frame.DestroyWindow();
}
BENCHMARK(BM_ThumbnailPage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ThumbnailScroll(benchmark::State& state)
{
    Windows w;
    BenchThumbs thumbs;
    thumbs.CreateIn(w.frame);
    thumbs.Fill(10000, 64);
    SCROLLINFO info{};
    thumbs.GetScrollInfo(&info);
    const int pages = (info.nMax + 1 + static_cast<int>(info.nPage) - 1) / static_cast<int>(info.nPage);
    double total = 0;
    std::int64_t painted = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        thumbs.ScrollTo(0);
        for (int page = 1; page < pages; ++page)
            thumbs.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
        total += Seconds(start);
        painted += pages;
        if (thumbs.GetFirstVisible() != (info.nMax - static_cast<int>(info.nPage) + 1) * thumbs.GetColumns()) {
            Fail("scrolling did not reach the last page");
        }
    }
    state.counters["pages"] = pages;
    state.counters["page_ms"] = benchmark::Counter(1e3 * total / static_cast<double>(painted));
    thumbs.DestroyWindow();
    w.frame.DestroyWindow();
}
BENCHMARK(BM_ThumbnailScroll)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ImageWindowFit(benchmark::State& state)
{
    Windows w;
    CET_ImageWndOrg image;
    image.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), &w.frame, 1);
    std::unique_ptr<CET_Dib> picture(MakePicture(6000, 4000, 3));
    image.SetImage(picture.get(), TRUE, 1.0, 0, 0);
    Surface surface(kWidth, kHeight, 24);
    QtPage page(kWidth, kHeight);
    QtPage::Cell fitted;
    fitted.picture = AddToPage(page, *picture);
    fitted.pictureRect = CET_Calc::FitRectInRect(CRect(0, 0, kWidth, kHeight), CRect(0, 0, 6000, 4000));
    const std::vector<QtPage::Cell> cells{fitted};
    auto drawQt = [&] { page.Draw(cells); };
    auto drawLayer = [&] { image.DrawImage(&surface.dc); };
    drawLayer();
    drawQt();
    const int cx = (fitted.pictureRect.left + fitted.pictureRect.right) / 2;
    const int cy = (fitted.pictureRect.top + fitted.pictureRect.bottom) / 2;
    if (std::abs(GetGValue(surface.Pixel(cx, cy)) - GetGValue(page.Pixel(cx, cy))) > 4) {
        Fail("fitted picture differs from Qt's");
    }

    sidebyside::TimeAlternately(state, drawLayer, drawQt, page.Bits(), "x_qt");
    image.DestroyWindow();
    w.frame.DestroyWindow();
}
BENCHMARK(BM_ImageWindowFit)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
