// One printed page of 30 picture cells at 600 dpi through the window layer
// (a printer DC of the PDF printer: StartDoc, StretchDIBits of each 24-bit
// bottom-up picture into its cell, EndDoc) beside QPdfWriter drawing the same
// pictures into the same cells directly, in turns within one run; "x_direct"
// is the layer's time over the direct one's (goal: at most 1.5). The first
// page of each is checked once to be a one-page Letter PDF. Runs headless.

#include <benchmark/benchmark.h>

#include "platform/afx/AfxDC.h"
#include "platform/afx/AfxPrinters.h"
#include "platform/testing/Headless.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The page is a grid of 5 columns by 6 rows, 30 cells. Pictures, Cell and both print paths index
// the same cell number i, from 0 to kCells - 1.
constexpr int kColumns = 5, kRows = 6, kCells = kColumns * kRows;
// Every picture has this size, so the StretchDIBits source rectangle and the QImage dimensions
// come from these constants, not from each picture's header.
constexpr int kPictureWidth = 600, kPictureHeight = 400;

// Aborts the whole process, so no timing is ever reported for a wrong result.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "PrintBench: wrong result: %s\n", what);
    std::abort();
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One picture in the form StretchDIBits takes: a header, then pixel rows of DibRowBytes each.
struct Picture {
    BITMAPINFO info{};
    std::vector<BYTE> bits;
};

// Photo-like pictures: smooth gradients with a little texture, each its own.
std::vector<Picture> Pictures()
{
    std::vector<Picture> pictures(kCells);
    // The fill loop and the QImage in PrintDirectly both step rows by this same stride.
    const auto row = DibRowBytes(kPictureWidth, 24);
    // One pseudo-random state runs on across all 30 pictures, so each picture gets its own texture
    // and every run produces the same bytes.
    std::uint32_t noise = 12345;
    for (int i = 0; i < kCells; ++i) {
        Picture& p = pictures[static_cast<std::size_t>(i)];
        p.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        p.info.bmiHeader.biWidth = kPictureWidth;
        p.info.bmiHeader.biHeight = kPictureHeight; // bottom-up, as the print code hands them over
        p.info.bmiHeader.biPlanes = 1;
        p.info.bmiHeader.biBitCount = 24;
        p.bits.resize(static_cast<std::size_t>(row * kPictureHeight));
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) {
                // Advances once per pixel; only the top three bits (noise >> 29, 0 to 7) reach the
                // picture, as texture on the second byte.
                noise = noise * 1664525u + 1013904223u;
                BYTE* px = &p.bits[static_cast<std::size_t>(y * row + x * 3)];
                // First byte: a horizontal ramp shifted by 8 per picture and wrapped by & 0xFF.
                // For example, x = 300 in picture 2 gives 300 * 255 / 600 + 16 = 127 + 16 = 143.
                px[0] = static_cast<BYTE>((x * 255 / kPictureWidth + i * 8) & 0xFF);
                px[1] = static_cast<BYTE>((y * 255 / kPictureHeight + (noise >> 29)) & 0xFF);
                // Third byte: a per-picture offset plus a diagonal ramp that rises by one every 8
                // pixels of x + y.
                px[2] = static_cast<BYTE>((128 + i * 4 + ((x + y) >> 3)) & 0xFF);
            }
        }
    }
    return pictures;
}

RECT Cell(int i)
{
    // Cells are computed from the same Letter-at-600-dpi capabilities the layer's PDF printer is
    // given, so both paths place pictures at identical device coordinates.
    const platform::PrinterCaps caps = platform::LetterAt600Dpi();
    const int w = caps.printable.cx / kColumns, h = caps.printable.cy / kRows;
    // Each cell starts 30 units inside its grid slot. The column is i % 5 and the row is i / 5, so
    // i = 7 is column 2, row 1.
    const int x = (i % kColumns) * w + 30, y = (i / kColumns) * h + 30;
    // The picture's 3:2 shape fitted into the cell less a margin.
    const int width = w - 60, height = width * kPictureHeight / kPictureWidth;
    // The height comes from the width alone: two thirds of it, following the 400 / 600 picture
    // shape.
    return {x, y, x + width, y + height};
}

void PrintThroughTheLayer(const std::vector<Picture>& pictures)
{
    CDC dc;
    // The "PDF" device opens the printer that UsePdfPrinter registered under that name, so this
    // runs only after that call in the benchmark.
    dc.Attach(CreateDCW(nullptr, u"PDF", nullptr, nullptr));
    if (dc.StartDoc(u"bench") <= 0 || dc.StartPage() <= 0)
        Fail("the layer's document did not start");
    // The stretch mode is set once, before the loop, so all 30 pictures are scaled under the same
    // mode.
    dc.SetStretchBltMode(COLORONCOLOR);
    for (int i = 0; i < kCells; ++i) {
        const RECT c = Cell(i);
        const Picture& p = pictures[static_cast<std::size_t>(i)];
        // The source is the whole 600 x 400 picture and the destination is the cell, so every
        // picture is scaled to the cell's size.
        StretchDIBits(dc, c.left, c.top, c.right - c.left, c.bottom - c.top, 0, 0, kPictureWidth, kPictureHeight,
                      p.bits.data(), &p.info, DIB_RGB_COLORS, SRCCOPY);
    }
    if (dc.EndPage() <= 0 || dc.EndDoc() <= 0)
        Fail("the layer's document did not end");
}

void PrintDirectly(const std::vector<Picture>& pictures, const std::string& file)
{
    const platform::PrinterCaps caps = platform::LetterAt600Dpi();
    QPdfWriter writer(QString::fromStdString(file));
    // Using the printer's dpi makes Cell's device units mean the same length on the direct path as
    // on the layer's.
    writer.setResolution(caps.dpiX);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(0.125, 0.125, 0.125, 0.125), QPageLayout::Inch));
    // The painter ends when the function returns, and that finishes the writer's output file.
    QPainter painter(&writer);
    for (int i = 0; i < kCells; ++i) {
        const RECT c = Cell(i);
        const Picture& p = pictures[static_cast<std::size_t>(i)];
        // The QImage wraps the picture's bytes without copying them, so it must not outlive
        // pictures.
        const QImage image(p.bits.data(), kPictureWidth, kPictureHeight, DibRowBytes(kPictureWidth, 24),
                           QImage::Format_BGR888);
        painter.drawImage(QRect(c.left, c.top, c.right - c.left, c.bottom - c.top), image);
    }
}

bool OnePageLetter(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Header at offset 0, a page count of one, and a media box of 612 x 792 points, which is
    // Letter's 8.5 x 11 inches at 72 points per inch.
    return pdf.rfind("%PDF-", 0) == 0 && pdf.find("/Count 1") != std::string::npos &&
           pdf.find("/MediaBox [0 0 612.000000 792.000000]") != std::string::npos;
}

void BM_PdfPageOf30Pictures(benchmark::State& state)
{
    platform::testing::Init();
    const std::vector<Picture> pictures = Pictures();
    const fs::path folder = fs::temp_directory_path() / "lumitra-print-bench";
    fs::create_directories(folder);
    const std::string layerFile = (folder / "layer.pdf").string();
    const std::string directFile = (folder / "direct.pdf").string();
    // Must come before the first PrintThroughTheLayer call. UseSystemPrinters at the end undoes
    // it.
    platform::UsePdfPrinter(u"PDF", layerFile, platform::LetterAt600Dpi());

    // An untimed run of each path that also serves as the check. Every timed iteration after it
    // overwrites both files.
    PrintThroughTheLayer(pictures);
    PrintDirectly(pictures, directFile);
    if (!OnePageLetter(layerFile) || !OnePageLetter(directFile))
        Fail("not a one-page Letter PDF");

    double layer = 0, direct = 0;
    bool layerFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            // The order flips each iteration: when layerFirst is true, turn 0 prints through the
            // layer, otherwise turn 0 prints directly, so neither path always runs second.
            if (layerFirst == (turn == 0)) {
                PrintThroughTheLayer(pictures);
                layer += Seconds(start);
            } else {
                PrintDirectly(pictures, directFile);
                direct += Seconds(start);
            }
        }
        layerFirst = !layerFirst;
    }
    state.counters["layer_ms"] = benchmark::Counter(1e3 * layer / static_cast<double>(state.iterations()));
    state.counters["direct_ms"] = benchmark::Counter(1e3 * direct / static_cast<double>(state.iterations()));
    // The layer's time over the direct time, or 0 if no direct time was measured.
    state.counters["x_direct"] = benchmark::Counter(direct > 0 ? layer / direct : 0.0);
    // The sizes are those of the last iteration's files.
    state.counters["layer_bytes"] = benchmark::Counter(static_cast<double>(fs::file_size(layerFile)));
    state.counters["direct_bytes"] = benchmark::Counter(static_cast<double>(fs::file_size(directFile)));
    platform::UseSystemPrinters();
    fs::remove_all(folder);
}
// Iterations are chosen and times are reported by wall-clock time.
BENCHMARK(BM_PdfPageOf30Pictures)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
