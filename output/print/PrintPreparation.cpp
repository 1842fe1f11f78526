/*
 * Loads the pictures a print page needs and prepares the texts and crops printed with them.
 * PicturesToPrepare picks a page's unloaded pictures. PreparePrintPictures, or LoadCellForPrint
 * for a single cell, gives each one its bitmap and information lines through a PrintPictureSource.
 * BuildInfoLines and FillCellInfoTexts turn shooting data into the cells' text slots, and
 * CarryCropOver moves a crop made on one bitmap onto another of a different size.
 * FreeRawPictureBitmaps detaches the layout's cells before releasing developed raw bitmaps, and
 * PrintSettingsFor chooses the development settings.
 */
#include "output/print/PrintPreparation.h"

#include "output/print/PrintLayout.h"
#include "output/print/PrintPan.h"
#include "shell/facade/CKVR_FilterData.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include <algorithm>
#include <cmath>

std::vector<CET_PrintPictData*> PicturesToPrepare(const std::vector<CET_PrintPictData*>& pictures, int page,
                                                  int cellsPerPage, int copies)
{
    std::vector<CET_PrintPictData*> list;
    // A negative page or a layout without cells gives an empty list.
    if (page < 0 || cellsPerPage <= 0)
        return list;
    copies = std::max(1, copies);
    // i counts cells over all copies, and i / copies is the picture's index. With copies 2 and 3
    // cells per page, page 1 covers cells 3 to 5, which are pictures 1, 2 and 2.
    const long long total = static_cast<long long>(pictures.size()) * copies;
    const long long first = static_cast<long long>(page) * cellsPerPage;
    CET_PrintPictData* previous = nullptr;
    for (long long i = first; i < first + cellsPerPage && i < total; ++i) {
        CET_PrintPictData* picture = pictures[static_cast<std::size_t>(i / copies)];
        // Copies of a picture sit next to each other, so skipping a repeat of the previous picture
        // lists it once. Pictures that already have a bitmap are left out.
        if (picture == previous)
            continue;
        previous = picture;
        if (!picture->m_picture)
            list.push_back(picture);
    }
    return list;
}

namespace {

// A field and one blank; the value with its label and unit only when there
// is one: a text the file does not carry is empty or blank (" ").
void AddField(std::u16string& line, const FString& value, std::u16string_view before = {},
              std::u16string_view after = {})
{
    // A value counts only when it has a non-blank character. Otherwise only the separating blank
    // is added, so a missing field still leaves its blank.
    if (value.View().find_first_not_of(u' ') != std::u16string_view::npos) {
        line += before;
        line += value.View();
        line += after;
    }
    line += u' ';
}

} // namespace

void BuildInfoLines(const FString& fileName, const ShootingFields* fields, const std::u16string& apertureLabel,
                    std::vector<std::u16string>& lines)
{
    // Without shooting fields there are still three lines, the file name and two empty ones, so
    // indexes 0 to 2 stay valid.
    if (!fields) {
        lines.emplace_back(fileName.View());
        lines.emplace_back();
        lines.emplace_back();
        return;
    }
    std::u16string line0, line1, line2;
    AddField(line0, fileName);
    AddField(line0, fields->date);
    AddField(line0, fields->time);
    AddField(line1, fields->camera);
    // The shutter gets its unit after it (a value of "1/60" becomes "1/60s "), while aperture and
    // ISO get their labels before them.
    AddField(line2, fields->shutter, {}, u"s");
    AddField(line2, fields->aperture, apertureLabel);
    AddField(line2, fields->iso, u"ISO");
    AddField(line2, fields->exposureComp);
    AddField(line2, fields->focalLength);
    lines.push_back(std::move(line0));
    lines.push_back(std::move(line1));
    lines.push_back(std::move(line2));
}

void FillCellInfoTexts(CET_PrintPictData& cell, const InfoPrintSetting& info)
{
    std::vector<int> order;
    if (info.m_nBasic)
        order.insert(order.end(), {0, 1});
    if (info.m_nCapture)
        order.push_back(2);
    std::size_t slot = 0;
    for (int line : order) {
        if (slot >= cell.m_texts.size())
            break;
        if (line < static_cast<int>(cell.m_infoLines.size()))
            cell.m_texts[slot]->m_text = cell.m_infoLines[line];
        ++slot;
    }
}

RECT CarryCropOver(RECT cell, RECT crop, int width, int height, bool autoRotate)
{
    const int cropWidth = crop.right - crop.left;
    if (cropWidth <= 0 || crop.bottom <= crop.top || width <= 0 || height <= 0)
        return crop;
    RECT picture{0, 0, width, height};
    if (autoRotate && !CET_Calc::IsSameOrientation(cell, picture))
        picture = {0, 0, height, width};
    const RECT full = CET_Calc::GetAspectCropRect(cell, picture, nullptr);
    const int fullWidth = full.right - full.left, fullHeight = full.bottom - full.top;
    // A crop already as wide as this picture's full crop is taken to be in this picture's scale
    // and kept as it is.
    if (cropWidth == fullWidth)
        return crop;
    // The crop of the preview's picture has the cell's proportions too: scaled
    // by the widths' ratio it becomes this picture's crop of the same place.
    const double ratio = static_cast<double>(fullWidth) / cropWidth;
    // For example, a crop at left 100 and 400 wide on the preview's bitmap, with a full crop 1600
    // wide here, gives a ratio of 4 and a left of 400. Right and bottom come from the full crop's
    // size, so rounding never changes the crop's size.
    RECT moved{static_cast<LONG>(std::trunc(crop.left * ratio)), static_cast<LONG>(std::trunc(crop.top * ratio)), 0, 0};
    moved.right = moved.left + fullWidth;
    moved.bottom = moved.top + fullHeight;
    return KeepCropInPicture(moved, fullWidth, fullHeight, picture);
}

std::unique_ptr<CET_Dib> DibFromMovieFrame(const BITMAPINFO* header, const void* bits, DWORD size)
{
    if (!header || !bits || size == 0)
        return nullptr;
    const BITMAPINFOHEADER& h = header->bmiHeader;
    // Only 24-bit frames with a positive width and a nonzero height are taken. The buffer must
    // hold DibRowBytes for every row, whether the frame is stored top-down (negative height) or
    // bottom-up.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount != 24)
        return nullptr;
    const long long rows = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (static_cast<long long>(DibRowBytes(h.biWidth, 24)) * rows > size)
        return nullptr;
    auto dib = std::make_unique<CET_Dib>();
    dib->Set(header, static_cast<const BYTE*>(bits), size);
    return dib;
}

void PreparePrintPictures(const std::vector<CET_PrintPictData*>& pictures, bool filterStills,
                          const CET_FilterData* settings, PrintPictureSource& source,
                          const std::function<void(int, int)>& starting, const std::function<void()>& finished)
{
    const int count = static_cast<int>(pictures.size());
    for (int n = 0; n < count; ++n) {
        // The starting callback gets a 1-based number and the count. Both callbacks run for every
        // picture, including ones that already had a bitmap.
        if (starting)
            starting(n + 1, count);
        CET_PrintPictData& picture = *pictures[static_cast<std::size_t>(n)];
        if (!picture.m_picture) {
            switch (source.FileType(picture.m_path)) {
            case ETFILETYPE_KVR:
                picture.m_picture = source.DevelopRaw(picture.m_path, settings);
                break;
            case ETFILETYPE_AVI:
                picture.m_picture = source.GrabMovieFrame(picture.m_path);
                break;
            default:
                picture.m_picture = source.LoadStill(picture.m_path);
                // Only stills are filtered here; raw files use the settings while they develop.
                if (picture.m_picture && filterStills && settings) {
                    // The adjusted copy takes the decoded picture's place; without one the decoded picture stays.
                    if (auto adjusted = source.Filter(*picture.m_picture, *settings))
                        picture.m_picture = std::move(adjusted);
                }
                break;
            }
        }
        // Information lines are read only once; a picture that already has them keeps them.
        if (picture.m_infoLines.empty())
            picture.m_infoLines = source.InfoLines(picture.m_path);
        if (finished)
            finished();
    }
}

void LoadCellForPrint(CET_PrintPictData& cell, PrintPictureSource& source, const CET_FilterData* rawSettings,
                      bool infoOn, const InfoPrintSetting& info, bool autoRotate)
{
    // A cell that already has a picture is left entirely as it is, including its lines and its
    // crop.
    if (cell.m_picture)
        return;
    switch (source.FileType(cell.m_path)) {
    case ETFILETYPE_KVR:
        cell.m_picture = source.DevelopRaw(cell.m_path, rawSettings);
        break;
    case ETFILETYPE_AVI:
        cell.m_picture = source.GrabMovieFrame(cell.m_path);
        break;
    default:
        cell.m_picture = source.LoadStill(cell.m_path);
        break;
    }
    // The text slots are filled only when the lines are read here, so slots filled earlier keep
    // their text.
    if (cell.m_infoLines.empty()) {
        cell.m_infoLines = source.InfoLines(cell.m_path);
        if (infoOn)
            FillCellInfoTexts(cell, info);
    }
    // The crop is carried over to the bitmap just loaded. The height is taken as an absolute value
    // because a top-down bitmap's height is negative.
    if (cell.m_picture)
        cell.m_sourceArea = CarryCropOver(cell.m_cell, cell.m_sourceArea, cell.m_picture->GetWidth(),
                                          std::abs(cell.m_picture->GetHeight()), autoRotate);
}

void FreeRawPictureBitmaps(PrintLayout& layout, const std::vector<CET_PrintPictData*>& pictures,
                           PrintPictureSource& source)
{
    // The page on show borrows these bitmaps; it must not draw freed ones.
    layout.DetachPictures();
    // Only raw files' developed bitmaps are released; the other pictures keep theirs for the next
    // page.
    for (CET_PrintPictData* picture : pictures)
        if (source.FileType(picture->m_path) == ETFILETYPE_KVR)
            picture->m_picture.reset();
}

std::unique_ptr<CET_FilterData> PrintSettingsFor(bool fromReview, const CET_FilterData* reviewSettings, int mode,
                                                 const CET_FilterData* savedSetting)
{
    // From a review window, a copy of the review's own settings is returned, or null when there
    // are none.
    if (fromReview)
        return std::unique_ptr<CET_FilterData>(reviewSettings ? reviewSettings->Clone() : nullptr);
    switch (mode) {
    // Mode 1 gives default filter data set to automatic, and mode 2 a copy of the saved setting,
    // or default filter data when none is saved. Any other mode returns null.
    case 1: {
        auto automatic = std::make_unique<CKVR_FilterData>();
        automatic->m_nAuto = 1;
        return automatic;
    }
    case 2:
        if (savedSetting)
            return std::unique_ptr<CET_FilterData>(savedSetting->Clone());
        return std::make_unique<CKVR_FilterData>();
    default:
        return nullptr;
    }
}
