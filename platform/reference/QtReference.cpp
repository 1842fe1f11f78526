// Qt's side of the layer's drawing benchmarks: plain QPainter calls on
// QImages, everything but the drawing itself made beforehand.

#include "platform/reference/QtReference.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>

namespace platform::reference {
namespace {

QRect ToQRect(const RECT& r)
{
    // RECT right and bottom are exclusive: {10, 20, 110, 40} becomes QRect(10, 20, 100, 20).
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
QString ToQString(const std::u16string& text)
{
    // The length is passed explicitly, so no terminator is needed.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// ---- Captions ----------------------------------------------------------------

struct CaptionPainter::State {
    // Kept behind a pointer so the header needs no Qt types.
    QImage image;
    QFont font;
    std::vector<QString> captions;
};

CaptionPainter::CaptionPainter(int width, int height, const std::u16string& face, int pixelSize,
                               const std::vector<std::u16string>& captions)
    : m_state(std::make_unique<State>())
{
    // The image's contents are undefined until Fill paints it.
    m_state->image = QImage(width, height, QImage::Format_RGB32);
    // Unhinted and unkerned, as the layer draws text.
    m_state->font = QFont(ToQString(face));
    m_state->font.setPixelSize(pixelSize);
    m_state->font.setHintingPreference(QFont::PreferNoHinting);
    m_state->font.setKerning(false);
    for (const std::u16string& caption : captions)
        m_state->captions.push_back(ToQString(caption));
}

CaptionPainter::~CaptionPainter() = default;

void CaptionPainter::Fill(COLORREF colour)
{
    m_state->image.fill(ToQColor(colour));
}

void CaptionPainter::Draw(const std::vector<RECT>& cells)
{
    const QFontMetrics metrics(m_state->font);
    QPainter painter(&m_state->image);
    painter.setFont(m_state->font);
    painter.setPen(Qt::black);
    // Cells and captions pair up by index up to the shorter list, and any extra in either is
    // ignored. Each caption is cut with an ellipsis to its cell's width and drawn left-aligned,
    // vertically centred, in black.
    const std::size_t count = std::min(cells.size(), m_state->captions.size());
    for (std::size_t i = 0; i < count; ++i) {
        const QRect cell = ToQRect(cells[i]);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_state->captions[i], Qt::ElideRight, cell.width()));
    }
}

bool CaptionPainter::Inked(const RECT& area, COLORREF background) const
{
    // Only the RGB bits are compared, so alpha never counts. The area is clipped to the image, so
    // an area wholly outside it gives false.
    const QRgb plain = ToQColor(background).rgb() & 0xFFFFFF;
    const QRect inside = ToQRect(area) & m_state->image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if ((m_state->image.pixel(x, y) & 0xFFFFFF) != plain)
                return true;
        }
    }
    return false;
}

const void* CaptionPainter::Bits() const
{
    return m_state->image.constBits();
}

// ---- Pages of cells --------------------------------------------------------------

struct PagePainter::State {
    QImage page;
    std::vector<QImage> pictures;
};

PagePainter::PagePainter(int width, int height) : m_state(std::make_unique<State>())
{
    // 24-bit pages, which AddPicture converts each picture to match.
    m_state->page = QImage(width, height, QImage::Format_RGB888);
}

PagePainter::~PagePainter() = default;

int PagePainter::AddPicture(const void* bits, int width, int height, bool bottomUp)
{
    // Reads 24-bit BGR rows padded to a 4-byte multiple: width 5 is 15 bytes, stored as 16.
    // bottomUp flips the rows, and the conversion to the page's format leaves the stored picture
    // as its own copy, independent of `bits`.
    const QImage rows(static_cast<const uchar*>(bits), width, height, (width * 3 + 3) / 4 * 4, QImage::Format_BGR888);
    m_state->pictures.push_back(rows.mirrored(false, bottomUp).convertToFormat(m_state->page.format()));
    return static_cast<int>(m_state->pictures.size()) - 1;
}

int PagePainter::PictureWidth(int picture) const
{
    // at() throws std::out_of_range for an unknown index.
    return m_state->pictures.at(picture).width();
}
int PagePainter::PictureHeight(int picture) const
{
    return m_state->pictures.at(picture).height();
}

void PagePainter::Draw(const std::vector<Cell>& cells)
{
    QPainter painter(&m_state->page);
    // Each call starts from a white page. Within a cell the fill, picture and caption are drawn in
    // that order, so the caption lies on top; the picture is scaled into pictureRect, and the
    // caption uses the painter's default font and pen.
    painter.fillRect(m_state->page.rect(), Qt::white);
    for (const Cell& cell : cells) {
        if (cell.filled)
            painter.fillRect(ToQRect(cell.cell), ToQColor(cell.fill));
        if (cell.picture >= 0)
            painter.drawImage(ToQRect(cell.pictureRect), m_state->pictures.at(cell.picture));
        if (!cell.caption.empty()) {
            painter.drawText(ToQRect(cell.captionRect), Qt::AlignCenter, ToQString(cell.caption));
        }
    }
}

COLORREF PagePainter::Pixel(int x, int y) const
{
    // Converts Qt's packed pixel to a COLORREF, dropping alpha.
    const QRgb pixel = m_state->page.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)), static_cast<BYTE>(qBlue(pixel)));
}

const void* PagePainter::Bits() const
{
    return m_state->page.constBits();
}

} // namespace platform::reference
