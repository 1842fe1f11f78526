/*
 * Reads the page geometry of a printer DC and measures the print fonts on it. MeasurePrintFonts
 * turns each stored size, in tenths of a point, into a logical height at the printer's vertical
 * resolution and measures a text line with it. It also measures the information font with the raw
 * size number as its height, and the ratio of the two heights becomes textRatio.
 */
#include "output/print/PrintDeviceMetrics.h"

#include "output/print/PrintLayout.h"

#include "platform/win/WinGdiText.h"

#include <string>

namespace {

// The height of text in a font on the DC; 0 when the font cannot be made.
int TextHeight(HDC dc, LOGFONTW font, LONG height, const std::u16string& text)
{
    // The LOGFONTW is a by-value copy, so setting the asked height leaves the caller's font
    // unchanged.
    font.lfHeight = height;
    HFONT handle = CreateFontIndirectW(&font);
    if (!handle)
        return 0;
    HGDIOBJ old = SelectObject(dc, handle);
    SIZE extent{};
    // Only the height of the extent is used.
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    DeleteObject(handle);
    return extent.cy;
}

} // namespace

platform::PrinterCaps ReadPrinterCaps(HDC printer)
{
    platform::PrinterCaps caps;
    caps.dpiX = GetDeviceCaps(printer, LOGPIXELSX);
    caps.dpiY = GetDeviceCaps(printer, LOGPIXELSY);
    caps.paper = {GetDeviceCaps(printer, PHYSICALWIDTH), GetDeviceCaps(printer, PHYSICALHEIGHT)};
    caps.offset = {GetDeviceCaps(printer, PHYSICALOFFSETX), GetDeviceCaps(printer, PHYSICALOFFSETY)};
    caps.printable = {GetDeviceCaps(printer, HORZRES), GetDeviceCaps(printer, VERTRES)};
    return caps;
}

PrintFontMetrics MeasurePrintFonts(HDC printer, const InfoPrintSetting& info, const HeadFootPrintSetting& header)
{
    PrintFontMetrics metrics;
    const int dpiY = GetDeviceCaps(printer, LOGPIXELSY);
    const std::u16string sample(kPrintFontSample);
    const LOGFONTW infoFont = UsablePrintFont(info.m_Font);
    // Tenths of a point to dots: 100 (10 pt) at 600 dpi gives -MulDiv(100, 600, 720) = -83, the
    // minus asking for the character height rather than the cell height.
    metrics.lineHeight = TextHeight(printer, infoFont, -MulDiv(infoFont.lfHeight, dpiY, 720), sample);
    const int asNumber = TextHeight(printer, infoFont, infoFont.lfHeight, sample);
    // When the second font cannot be made or measures 0, the ratio stays 1.
    metrics.textRatio = asNumber > 0 ? static_cast<double>(metrics.lineHeight) / asNumber : 1.0;
    const LOGFONTW headerFont = UsablePrintFont(header.m_Font);
    // The band's height is measured on the header's own text, not on the sample.
    metrics.bandHeight = TextHeight(printer, headerFont, -MulDiv(headerFont.lfHeight, dpiY, 720),
                                    std::u16string(header.m_strHeadFoot.View()));
    return metrics;
}
