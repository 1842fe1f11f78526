/*
 * Holds a caption's text, font, colour and format and draws it. Draw and CalcTextSize select the
 * caption's look for a Selection scope, and DrawFitted adds the ellipsis for a single line too
 * wide for its rectangle.
 */
#include "toolkit/controls/CStringItemDrawer.h"

#include "toolkit/controls/TextTable.h"

BOOL CStringItemDrawer::SetStringId(int id, UINT format)
{
    const BOOL found = GetTextTableString(id, m_text, m_font, m_textColor);
    m_format = format;
    return found;
}

void CStringItemDrawer::SetText(const std::u16string& text)
{
    m_text = text;
}
void CStringItemDrawer::SetTextColor(COLORREF colour)
{
    m_textColor = colour;
}
void CStringItemDrawer::SetFormat(UINT format)
{
    m_format = format;
}
std::u16string CStringItemDrawer::GetText() const
{
    return m_text;
}

CStringItemDrawer::Selection::Selection(CDC* dc, const CStringItemDrawer& caption) : m_dc(dc)
{
    m_mode = dc->SetBkMode(TRANSPARENT);
    if (caption.m_font)
        m_font = dc->SelectObject(caption.m_font);
    m_colour = dc->SetTextColor(caption.m_textColor);
}

CStringItemDrawer::Selection::~Selection()
{
    // Restores in reverse order of selection; the old font goes back only when the caption had a
    // font to select.
    m_dc->SetTextColor(m_colour);
    if (m_font)
        m_dc->SelectObject(m_font);
    m_dc->SetBkMode(m_mode);
}

void CStringItemDrawer::DrawFitted(CDC* dc, const std::u16string& text, CRect rect, UINT format)
{
    if (format & DT_SINGLELINE) {
        CRect measured(0, 0, 0, 0);
        dc->DrawText(text, measured, DT_CALCRECT);
        // Measured in the font already selected. For example, a 60-pixel text in a 40-pixel rect
        // loses its centre or right alignment and gets an end ellipsis.
        if (rect.Width() < measured.Width()) {
            format &= ~(DT_CENTER | DT_RIGHT);
            format |= DT_END_ELLIPSIS | DT_MODIFYSTRING;
        }
    }
    if (format & DT_MODIFYSTRING) {
        // A copy with room for the ellipsis, so that the caption's own text is never cut.
        std::u16string copy(text);
        copy.resize(text.size() + 16, u'\0');
        // A length of -1 makes DrawText stop at the first null, the text's own end, leaving the 16
        // padding characters as room.
        dc->DrawText(copy.data(), -1, rect, format);
    } else {
        dc->DrawText(text, rect, format);
    }
}

void CStringItemDrawer::Draw(CDC* dc, CRect rect)
{
    if (!dc || m_text.empty())
        return;
    const Selection selection(dc, *this);
    DrawFitted(dc, m_text, rect, m_format);
}

CSize CStringItemDrawer::CalcTextSize(CDC* dc)
{
    if (!dc)
        return {};
    const Selection selection(dc, *this);
    CRect measured(0, 0, 0, 0);
    // Measured with DT_CALCRECT alone from an empty rectangle, so the stored format plays no part;
    // an empty text is measured too.
    dc->DrawText(m_text, measured, DT_CALCRECT);
    return measured.Size();
}
