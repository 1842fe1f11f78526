/*
 * Both functions draw into a memory DC holding a DIB section and copy the result to the target in
 * one BitBlt. PaintOffscreen is PaintThroughBitmap with the stretch mode set and only the area
 * itself, not the border, copied back.
 */
#include "toolkit/drawing/OffscreenPaint.h"

void PaintThroughBitmap(CDC* dc, const CRect& area, bool copyGrown,
                        const std::function<void(CDC* memory, const CRect& grown)>& draw)
{
    CDC memory;
    if (!dc || !memory.CreateCompatibleDC(dc))
        return;
    CRect grown(area);
    grown.InflateRect(1, 1);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = grown.Width();
    // The negative height makes the bitmap top-down, so its first row in memory is the top one.
    info.bmiHeader.biHeight = -grown.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc->m_hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return;
    const HGDIOBJ old = memory.SelectObject(bitmap);
    // The memory DC's origin moves to the grown area's corner, so the drawing
    // lands where it would on dc.
    memory.SetViewportOrg(-grown.left, -grown.top);
    draw(&memory, grown);
    const CRect& copied = copyGrown ? grown : area;
    dc->BitBlt(copied.left, copied.top, copied.Width(), copied.Height(), &memory, copied.left, copied.top, SRCCOPY);
    // The old bitmap goes back into the memory DC before the bitmap is deleted, since a bitmap
    // still selected into a DC cannot be deleted.
    memory.SelectObject(old);
    DeleteObject(bitmap);
}

void PaintOffscreen(CDC* dc, const CRect& area, const std::function<void(CDC*)>& draw)
{
    PaintThroughBitmap(dc, area, false, [&draw](CDC* memory, const CRect&) {
        memory->SetStretchBltMode(COLORONCOLOR);
        draw(memory);
    });
}
