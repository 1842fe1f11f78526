/*
 * Lays out and draws a print page. CET_PrintPictData owns its picture and text items and copies
 * them deeply. CET_PrintDraw only keeps pointers to the page's cells and free texts, and maps page
 * coordinates to device pixels by scaling by m_scale and offsetting by the origin. DrawPage draws
 * the free texts first and then each cell. For each cell it loads the picture when absent, draws
 * it, optionally turned, then the cell's texts, a grey frame and a red frame when the cell is
 * marked. It stops at the first cell that fails.
 */
#include "toolkit/drawing/CET_PrintDraw.h"

#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/CET_PictCalc.h"
#include "toolkit/pictures/PictureFiles.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF kMarkColour = RGB(255, 0, 0);
constexpr COLORREF kCellFrameColour = RGB(225, 225, 225);

int Truncate(double v)
{
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

} // namespace

// ---- CET_PrintTextData ------------------------------------------------------------

CET_PrintTextData::CET_PrintTextData()
{
    // The starting font is the stock GUI font's description, with antialiased quality.
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof m_font, &m_font);
    m_font.lfQuality = ANTIALIASED_QUALITY;
}

void CET_PrintTextData::CopyFrom(const CET_PrintTextData* other)
{
    // A null or self copy changes nothing.
    if (!other || other == this)
        return;
    m_text = other->m_text;
    m_font = other->m_font;
    m_colour = other->m_colour;
    m_rect = other->m_rect;
    m_format = other->m_format;
    m_flow = other->m_flow;
}

// ---- CET_PrintPictData ------------------------------------------------------------

void CET_PrintPictData::Reset()
{
    m_picture.reset();
    ClearTexts();
    m_infoLines.clear();
}

void CET_PrintPictData::ClearTexts()
{
    m_texts.clear();
}

void CET_PrintPictData::CopyFrom(const CET_PrintPictData* other)
{
    if (other == this)
        return;
    // Reset comes first, so copying from null leaves an empty item and nothing old survives a
    // copy.
    Reset();
    if (!other)
        return;
    m_cell = other->m_cell;
    if (other->m_picture) {
        // The picture is duplicated into a new CET_Dib that this item owns, not shared.
        m_picture = std::make_unique<CET_Dib>();
        m_picture->CopyFrom(other->m_picture.get());
    }
    m_upsideDown = other->m_upsideDown;
    m_sourceArea = other->m_sourceArea;
    std::copy(std::begin(other->m_dialogValues), std::end(other->m_dialogValues), std::begin(m_dialogValues));
    m_secondArea = other->m_secondArea;
    m_path = other->m_path;
    // Each text item is copied into a new object, so edits to one item's texts never reach the
    // other.
    for (const auto& text : other->m_texts) {
        auto copy = std::make_unique<CET_PrintTextData>();
        copy->CopyFrom(text.get());
        m_texts.push_back(std::move(copy));
    }
    m_infoLines = other->m_infoLines;
}

// ---- CET_PrintDraw ----------------------------------------------------------------

void CET_PrintDraw::SetPage(const std::vector<CET_PrintPictData*>& pictures, int originX, int originY, double scale,
                            int pageValue, int scaledFonts, double fontFactor)
{
    // Only the pointers are copied; the items stay with the caller and are read at each DrawPage
    // and HitTest.
    m_pictures = pictures;
    m_originX = originX;
    m_originY = originY;
    m_scale = scale;
    m_pageValue = pageValue;
    m_scaledFonts = scaledFonts;
    m_fontFactor = fontFactor;
}

void CET_PrintDraw::SetTextItems(const std::vector<CET_PrintTextData*>* texts)
{
    m_texts.clear();
    if (texts)
        m_texts = *texts;
}

RECT CET_PrintDraw::DeviceRect(const RECT& page) const
{
    // Page units are scaled through CET_Calc::ScaleRect and then moved by the origin, giving
    // device coordinates.
    RECT r = CET_Calc::ScaleRect(page.left, page.top, page.right, page.bottom, m_scale);
    OffsetRect(&r, m_originX, m_originY);
    return r;
}

int CET_PrintDraw::HitTest(int x, int y) const
{
    // Cells are tried in list order, so the first one holding the point wins. The point is in
    // device coordinates.
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        if (!m_pictures[i])
            continue;
        const RECT cell = DeviceRect(m_pictures[i]->m_cell);
        if (PtInRect(&cell, POINT{x, y}))
            return static_cast<int>(i);
    }
    return -1;
}

void CET_PrintDraw::ToggleMark(int index)
{
    // -1 clears every mark. Indexes outside 0..63 are ignored, since the marks fit one 64-bit
    // word.
    if (index == -1) {
        m_marks = 0;
    } else if (index >= 0 && index < 64) {
        m_marks ^= std::uint64_t{1} << index;
    }
}

void CET_PrintDraw::Frame(CDC* dc, const RECT& rect, COLORREF colour, int width)
{
    CPen pen(PS_SOLID, width, colour);
    CPen* oldPen = dc->SelectObject(&pen);
    // With the null brush only the outline is drawn; the cell's content stays visible.
    CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
    dc->Rectangle(&rect);
    if (oldBrush)
        dc->SelectObject(oldBrush->GetSafeHandle());
    dc->SelectObject(oldPen);
}

int CET_PrintDraw::DrawPage(CDC* dc)
{
    if (!dc || m_pictures.empty())
        return 0;
    // The previous stretch, map and background modes are kept and restored even when a cell fails.
    // MM_TEXT makes DeviceRect's numbers pixels.
    const int stretchMode = dc->SetStretchBltMode(COLORONCOLOR);
    const int mapMode = dc->SetMapMode(MM_TEXT);
    const int bkMode = dc->SetBkMode(TRANSPARENT);
    for (const CET_PrintTextData* text : m_texts)
        DrawTextItem(dc, text, 0, 0);
    int result = 1;
    // A null cell or a failed draw ends the loop, and later cells stay undrawn.
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        if (!m_pictures[i] || !DrawPictItem(dc, m_pictures[i])) {
            result = 0;
            break;
        }
        if (IsMarked(static_cast<int>(i)))
            Frame(dc, DeviceRect(m_pictures[i]->m_cell), kMarkColour, 3);
    }
    dc->SetBkMode(bkMode);
    dc->SetMapMode(mapMode);
    dc->SetStretchBltMode(stretchMode);
    return result;
}

void CET_PrintDraw::DrawPicture(CDC* dc, CET_PrintPictData& item, const RECT& cell, bool turn)
{
    // The caller has already checked that the picture and its header exist.
    CET_Dib& picture = *item.m_picture;
    BITMAPINFOHEADER& h = picture.header->bmiHeader;
    const int width = picture.GetWidth(), height = picture.GetHeight(), bits = picture.GetBitCount();
    const bool emptySource = IsRectEmpty(&item.m_sourceArea);
    // An upside-down picture is drawn from a 180-degree copy, or from the original bits when that
    // copy fails. It always goes through DrawDibToDC in bands.
    if (item.m_upsideDown) {
        BYTE* turned = CET_PictCalc::RotateDibBits180(picture.bits, width, height, bits);
        CET_Calc::DrawDibToDC(dc, picture.header, turned ? turned : picture.bits, cell, m_wholePicture != 0, turn,
                              true);
        DeleteDibBits(turned);
    } else if (m_wholePicture || emptySource) {
        CET_Calc::DrawDibToDC(dc, picture.header, picture.bits, cell, m_wholePicture != 0, turn, true);
    } else if (turn) {
        BYTE* turned = CET_PictCalc::RotateDibBits90(picture.bits, width, height, bits);
        if (!turned)
            return;
        // Width and height are exchanged, as in DrawDibToDC, so the source area is taken from the
        // turned pixels.
        const BITMAPINFOHEADER saved = h;
        h.biWidth = std::abs(saved.biHeight);
        h.biHeight = saved.biHeight < 0 ? -saved.biWidth : saved.biWidth;
        CET_Calc::StretchDibInBands(dc, cell, picture.header, turned, item.m_sourceArea);
        h = saved;
        DeleteDibBits(turned);
    } else {
        CET_Calc::StretchDibInBands(dc, cell, picture.header, picture.bits, item.m_sourceArea);
    }
}

int CET_PrintDraw::DrawPictItem(CDC* dc, CET_PrintPictData* item)
{
    if (!dc || !item)
        return 0;
    const RECT cell = DeviceRect(item->m_cell);
    int release = 0;
    int ok = 1;
    if (!item->m_picture) {
        if (m_loadCallback) {
            // The callback may load the picture and sets release when it is to be dropped again
            // after drawing. Its 0 result fails the cell.
            ok = m_loadCallback(item, cell.left, cell.top, cell.right, cell.bottom, &release, m_loadUser);
        } else {
            // A picture that cannot be read leaves its cell empty.
            item->m_picture.reset(LoadPictFile(item->m_path, PICT_MODE_FULL, nullptr, nullptr, 0, 0));
        }
    }
    if (ok && item->m_picture && item->m_picture->IsValid() && item->m_picture->header) {
        const RECT whole{0, 0, item->m_picture->GetWidth(), item->m_picture->GetHeight()};
        // The picture is turned only when auto-rotation is on and CET_Calc::IsSameOrientation
        // finds that the cell and picture differ.
        const bool turn = m_autoRotate && !CET_Calc::IsSameOrientation(cell, whole);
        DrawPicture(dc, *item, cell, turn);
    }
    // A released picture is dropped even when the callback failed, so the next draw loads it
    // again.
    if (release && item->m_picture)
        item->m_picture.reset();
    // A failed cell gets no texts or frame.
    if (!ok)
        return 0;
    DrawCellTexts(dc, *item);
    Frame(dc, cell, kCellFrameColour, 1);
    return 1;
}

void CET_PrintDraw::DrawCellTexts(CDC* dc, const CET_PrintPictData& item)
{
    // The cell's top-left corner in page units; DrawTextItem scales it.
    const int dx = item.m_cell.left, dy = item.m_cell.top;
    // Texts that flow on are gathered into one word-broken text.
    std::unique_ptr<CET_PrintTextData> merged;
    for (const auto& text : item.m_texts) {
        if (!text)
            continue;
        // A text that does not flow ends any run: the gathered run is drawn first, then this text.
        // Example: flow A, flow B, plain C draws AB, then C.
        if (!text->m_flow) {
            if (merged)
                DrawTextItem(dc, merged.get(), dx, dy);
            merged.reset();
            DrawTextItem(dc, text.get(), dx, dy);
            continue;
        }
        if (!merged) {
            merged = std::make_unique<CET_PrintTextData>();
            merged->CopyFrom(text.get());
            continue;
        }
        // Later texts of a run extend the first one's box down to their own bottom and append
        // their text.
        merged->m_flow = text->m_flow;
        merged->m_rect.bottom = text->m_rect.bottom;
        merged->m_text += text->m_text;
        // Single-line vertical centring is replaced by word breaking so that the joined text wraps
        // inside the taller box.
        merged->m_format = (merged->m_format & ~(DT_SINGLELINE | DT_VCENTER)) | DT_WORDBREAK;
    }
    if (merged)
        DrawTextItem(dc, merged.get(), dx, dy);
}

int CET_PrintDraw::DrawTextItem(CDC* dc, const CET_PrintTextData* text, int dx, int dy)
{
    if (!dc || !text)
        return 0;
    LOGFONTW font = text->m_font;
    // Scaled fonts follow the page scale, with a height of at least 8. Otherwise lfHeight is read
    // as tenths of a point. Example: 100 at 600 dpi gives -MulDiv(100, 600, 720) = -83, a
    // character height of 83 pixels.
    if (m_scaledFonts) {
        font.lfHeight = std::max(8, Truncate(m_scale * m_fontFactor * text->m_font.lfHeight));
    } else {
        // Tenths of a point to the device's pixels: a character height.
        font.lfHeight = -MulDiv(text->m_font.lfHeight, dc->GetDeviceCaps(LOGPIXELSY), 720);
    }
    CFont created;
    created.CreateFontIndirect(&font);
    CFont* oldFont = dc->SelectObject(&created);
    const COLORREF oldColour = dc->SetTextColor(text->m_colour);
    // The text's box is in page units and moved by the cell's offset, and both are scaled alike.
    RECT box = DeviceRect(text->m_rect);
    OffsetRect(&box, Truncate(dx * m_scale), Truncate(dy * m_scale));
    // A copy with room for an ellipsis: the item's own text is never cut.
    std::u16string copy(text->m_text);
    copy.resize(text->m_text.size() + 16, u'\0');
    // The length passed is that of the original text, not of the padded copy.
    dc->DrawText(copy.data(), static_cast<int>(text->m_text.size()), &box, text->m_format);
    dc->SetTextColor(oldColour);
    if (oldFont)
        dc->SelectObject(oldFont);
    return 1;
}
