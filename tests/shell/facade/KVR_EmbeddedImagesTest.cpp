// The pictures a raw file carries: found through the container's directory in
// every layout, chosen by kind, decoded, turned and scaled, extracted byte for
// byte; and malformed containers, which must give "none" without reading
// outside the file.

#include "shell/facade/KVR_EmbeddedImages.h"

#include "foundation/FPath.h"
#include "support/PdxbBuilder.h"
#include "support/PictureFileBuilder.h"
#include "support/TempFileTest.h"
#include "support/TestSupport.h"
#include "toolkit/pictures/CET_Dib.h"
#include "toolkit/records/CET_ExifData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Wraps QuarterJpeg at the given size as an embedded-picture spec. When exif is null the JPEG
// carries no EXIF fields, which TheLargePreviewTurnsWithTheFile checks through
// kExifTagExifVersion.
PdxbImageSpec Jpeg(int columns, int rows, const ExifFields* exif = nullptr)
{
    return PdxbEmbeddedPicture(18, uint32_t(columns), uint32_t(rows), QuarterJpeg(columns, rows, exif));
}

// The quarter picture as stored RGB rows of rowBytes bytes (the rest 0x77).
PdxbImageSpec Rgb(int columns, int rows, uint32_t rowBytes)
{
    // Each row copies columns*3 pixel bytes to offset y*rowBytes, so the bytes past them in a row
    // stay 0x77. Example: Rgb(160, 120, 484) stores 480 pixel bytes and 4 spare bytes per row,
    // while Rgb(16, 12, 48) has no spare bytes. rowBytes must be at least columns*3, or the last
    // row's copy runs past data.
    const PictureBytes rgb = QuarterPicture(columns, rows);
    PdxbBytes data(size_t(rowBytes) * rows, 0x77);
    for (int y = 0; y < rows; ++y)
        std::copy_n(rgb.begin() + ptrdiff_t(y) * columns * 3, columns * 3, data.begin() + ptrdiff_t(y) * rowBytes);
    return PdxbEmbeddedPicture(3, uint32_t(columns), uint32_t(rows), std::move(data), rowBytes);
}

// The colour of the four quarters nearest to a shown pixel (0x00BBGGRR).
uint32_t Quarter(int colorref)
{
    const int r = colorref & 0xFF, g = (colorref >> 8) & 0xFF, b = (colorref >> 16) & 0xFF;
    uint32_t best = 0;
    // Any real distance is at most 3*255*255 = 195075, below 1 << 30, so the first colour always
    // replaces it. The strict < keeps the earlier colour on a tie, in the order red, green, blue,
    // white.
    int bestDistance = 1 << 30;
    for (uint32_t c : {kRed, kGreen, kBlue, kWhite}) {
        const int dr = r - int(c >> 16), dg = g - int((c >> 8) & 0xFF), db = b - int(c & 0xFF);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance)
            best = c, bestDistance = distance;
    }
    return best;
}

// The quarters at the shown picture's corners: top left, top right, bottom left, bottom right.
std::array<uint32_t, 4> Corners(const CET_Dib& dib)
{
    const int w = dib.GetWidth(), h = dib.GetHeight();
    // Samples one eighth in from each edge, away from the lines where quarters meet and colours
    // blur after JPEG coding or scaling. Example: 64 x 48 gives x0=8, x1=55, y0=6, y1=41.
    const int x0 = w / 8, x1 = w - 1 - w / 8, y0 = h / 8, y1 = h - 1 - h / 8;
    return {Quarter(dib.GetPixel(x0, y0)), Quarter(dib.GetPixel(x1, y0)), Quarter(dib.GetPixel(x0, y1)),
            Quarter(dib.GetPixel(x1, y1))};
}

// The corners of the quarter picture turned clockwise by the degrees.
std::array<uint32_t, 4> TurnedCorners(int degrees)
{
    // After a clockwise turn the old bottom left comes to the top left, the old top left to the
    // top right, and so on. The upright picture has red, green, blue and white at top left, top
    // right, bottom left and bottom right. Any other value, 45 included, gives the upright
    // corners.
    switch (degrees) {
    case 90:
        return {kBlue, kRed, kWhite, kGreen};
    case 180:
        return {kWhite, kBlue, kGreen, kRed};
    case 270:
        return {kGreen, kWhite, kRed, kBlue};
    default:
        return {kRed, kGreen, kBlue, kWhite};
    }
}

// Each field starts at -1 in Find, so a field the search never writes shows as -1.
struct Found {
    int type;
    int offset;
    int length;
};

class EmbeddedImagesTest : public TempFileTest {
protected:
    // Writes the file and gives its native path.
    FString Write(const std::string& name, const PdxbBytes& bytes) const
    {
        // The file is written into the test's temporary folder. The returned path is the FString
        // form that the facade functions take.
        WriteFileBytes(PathOf(name), std::string(bytes.begin(), bytes.end()));
        return Native(name);
    }
    FString Native(const std::string& name) const { return PathFromNative(PathOf(name).string()); }

    static Found Find(const FString& path, int kind)
    {
        std::string native;
        PathToNative(path, native);
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(native.c_str(), "rb"), std::fclose);
        Found found{-1, -1, -1};
        found.type = KVR_FindEmbeddedImage(file.get(), kind, &found.offset, &found.length);
        return found;
    }

    static std::unique_ptr<CET_Dib> Load(const FString& path, int kind, int rotation = 0, int* size = nullptr,
                                         CET_ExifData* info = nullptr)
    {
        // The caller owns the returned bitmap. info and size are passed straight through, so null
        // means the caller wants neither.
        return std::unique_ptr<CET_Dib>(KVR_LoadEmbeddedImageToBitmap(path.GetText(), kind, info, size, rotation));
    }
};

} // namespace

TEST_F(EmbeddedImagesTest, EachKindFindsItsPictureAndTheWholeSection)
{
    // From the table, kind 0 takes the last small JPEG, or else the RGB thumbnail, and never the
    // large JPEG. Kinds 1 and 2 find only the large JPEG.
    enum Section { Large, Small, RgbThumb };
    struct Case {
        const char* name;
        std::vector<Section> sections;
        std::array<int, 3> expected; // result of kinds 0, 1, 2
        // -1 means no picture is expected, so the offset and length are not compared.
        std::array<int, 3> section;  // index in sections of the picture found, or -1
    };
    const Case cases[] = {
        {"all three", {Large, Small, RgbThumb}, {2, 1, 1}, {1, 0, 0}},
        {"only the large JPEG", {Large}, {0, 1, 1}, {-1, 0, 0}},
        {"only the RGB thumbnail", {RgbThumb}, {3, 0, 0}, {0, -1, -1}},
        {"RGB before the small JPEG", {RgbThumb, Small}, {2, 0, 0}, {1, -1, -1}},
        {"a later small JPEG replaces the first", {Small, Large, Small}, {2, 1, 1}, {2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdxbBuilder builder;
        std::vector<int> ids;
        // ids[i] is the builder's id for sections[i], and it indexes file.sectionOffsets. The
        // three sizes keep the large JPEG, the small JPEG and the RGB thumbnail apart.
        for (Section s : c.sections)
            ids.push_back(builder.AddImage(s == Large   ? Jpeg(64, 48)
                                           : s == Small ? Jpeg(221, 147)
                                                        : Rgb(16, 12, 48),
                                           kPdxbIma2));
        // Sensor data of kind 1 under the same entry type is no embedded picture.
        PdxbImageSpec sensor = Jpeg(32, 32);
        // The sensor picture is added after every other section, and no expected value ever points
        // at it.
        sensor.kind = 1;
        builder.AddImage(sensor, kPdxbIma2);
        const PdxbFile file = builder.Build();
        const FString path = Write("shot.kvr", file.bytes);
        for (int kind = 0; kind < 3; ++kind) {
            const Found found = Find(path, kind);
            EXPECT_EQ(found.type, c.expected[size_t(kind)]) << "kind " << kind;
            if (c.section[size_t(kind)] < 0)
                continue;
            // c.section gives the index in c.sections, and ids turns it into the builder id.
            const size_t id = size_t(ids[size_t(c.section[size_t(kind)])]);
            EXPECT_EQ(uint64_t(found.offset), file.sectionOffsets[id]) << "kind " << kind;
            // The length must cover the whole section, header included. It runs to the next
            // section's start, or to the first directory when the section is the last one, because
            // the builder writes the directory after the sections.
            const uint64_t end =
                id + 1 < file.sectionOffsets.size() ? file.sectionOffsets[id + 1] : file.directoryOffsets[0];
            EXPECT_EQ(uint64_t(found.length), end - file.sectionOffsets[id]) << "kind " << kind;
        }
    }
    // Both output pointers are null too, and the call still returns none without writing through
    // them.
    EXPECT_EQ(KVR_FindEmbeddedImage(nullptr, 0, nullptr, nullptr), kEmbeddedNone);
}

TEST_F(EmbeddedImagesTest, AJpegFileIsNoContainer)
{
    // A bare JPEG under the container's name has no directory, so no kind finds anything.
    const PictureBytes jpeg = QuarterJpeg(64, 48);
    const FString path = Write("photo.kvr", PdxbBytes(jpeg.begin(), jpeg.end()));
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(Find(path, kind).type, kEmbeddedNone);
        EXPECT_EQ(Load(path, kind), nullptr);
    }
    int error = -1;
    // The failed extraction returns 0, reports kExtractNoJpeg, and leaves no output file behind.
    EXPECT_EQ(KVR_ExtractEmbeddedJpeg(path.GetText(), Native("out.jpg").GetText(), &error), 0);
    EXPECT_EQ(error, kExtractNoJpeg);
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.jpg")));
}

TEST_F(EmbeddedImagesTest, AVersion3ContainerWithNestedDirectoriesIsRead)
{
    PdxbHeaderSpec header;
    header.version = PdxbVersion(3, 0);
    header.columns = 64;
    header.rows = 48;
    PdxbDirectorySpec top;
    top.version = PdxbVersion(3, 0);
    top.headerSize = 24; // longer than needed: the reader skips the surplus
    top.entrySize = 28;
    PdxbBuilder builder(header, top);
    // The nested directory is built from a spec different from the top one's, so its entries must
    // be read with that directory's own layout.
    const int nested = builder.AddDirectory(PdxbDirectorySpec{PdxbVersion(2, 0), 16, 20});
    PdxbImageSpec large = Jpeg(64, 48);
    large.version = PdxbVersion(3, 0);
    large.headerSize = 44; // the data starts after the whole header
    // The large JPEG sits only in the nested directory, so finding it requires the reader to
    // descend into nested directories.
    builder.AddImage(large, kPdxbIma2, nested);
    PdxbImageSpec small = Jpeg(221, 147);
    small.version = PdxbVersion(3, 0);
    builder.AddImage(small, kPdxbIma2);
    const FString path = Write("v3.kvr", builder.Build().bytes);

    EXPECT_EQ(Find(path, kEmbeddedThumbnail).type, kEmbeddedSmallJpeg);
    EXPECT_EQ(Find(path, kEmbeddedPreview).type, kEmbeddedLargeJpeg);
    // Full size keeps the stored 64 columns, and the corners show the preview was not turned.
    const auto preview = Load(path, kEmbeddedPreviewFullSize);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetWidth(), 64);
    EXPECT_EQ(Corners(*preview), TurnedCorners(0));

    int error = -1;
    // The extracted file equals large.data exactly, so extraction skips the section header that
    // Find's length includes.
    ASSERT_EQ(KVR_ExtractEmbeddedJpeg(path.GetText(), Native("preview.jpg").GetText(), &error), 1);
    EXPECT_EQ(error, kExtractDone);
    EXPECT_EQ(ReadFileBytes(PathOf("preview.jpg")), std::string(large.data.begin(), large.data.end()));
}

TEST_F(EmbeddedImagesTest, MalformedContainersHaveNoPictures)
{
    // A good file: the large JPEG, the RGB thumbnail and the small JPEG, in
    // that order, the small one behind a nested directory.
    const auto build = [] {
        PdxbBuilder builder;
        builder.AddImage(Jpeg(64, 48), kPdxbIma2);
        builder.AddImage(Rgb(16, 12, 48), kPdxbIma2);
        const int nested = builder.AddDirectory();
        builder.AddImage(Jpeg(221, 147), kPdxbIma2, nested);
        return builder.Build();
    };
    const PdxbFile good = build();
    // rgbAt is the start of the RGB section, which is the second section the builder adds. The
    // patches below are offsets from it.
    const size_t rgbAt = good.sectionOffsets[1];
    struct Case {
        const char* name;
        std::function<void(PdxbFile&)> corrupt;
        std::array<bool, 3> still; // large JPEG, RGB, small JPEG still found
    };
    // A fault in one section loses only that picture. A fault in a directory, the directory
    // pointer, the file header or the file size loses every picture, even those before the fault.
    // In the RGB cases the word at rgbAt+20 goes from 12 rows to 13 or 0xFFFFFFFF, and the word at
    // rgbAt+24 goes from 48 row bytes to 47, one byte short of 16 pixels.
    const Case cases[] = {
        {"a section shorter than its header", [](PdxbFile& f) { f.SetEntryLength(0, 0, 20); }, {false, true, true}},
        {"an RGB section claiming more rows than it holds",
         [&](PdxbFile& f) { PatchU32(f.bytes, rgbAt + 20, 13); },
         {true, false, true}},
        {"RGB rows shorter than their pixels",
         [&](PdxbFile& f) { PatchU32(f.bytes, rgbAt + 24, 47); },
         {true, false, true}},
        {"RGB rows of a huge count",
         [&](PdxbFile& f) { PatchU32(f.bytes, rgbAt + 20, 0xFFFFFFFF); },
         {true, false, true}},
        {"a section beyond the end",
         [](PdxbFile& f) { f.RetargetEntry(0, 0, f.bytes.size() - 8); },
         {false, true, true}},
        {"a section length beyond the end",
         [](PdxbFile& f) { f.SetEntryLength(0, 1, 0x7FFFFFFF); },
         {true, false, true}},
        {"a nested directory beyond the end",
         [](PdxbFile& f) { f.RetargetEntry(0, 2, 0xFFFFFF00); },
         {false, false, false}},
        {"a nested directory that is its parent",
         [](PdxbFile& f) { f.RetargetEntry(0, 2, f.directoryOffsets[0]); },
         {false, false, false}},
        {"a directory pointer beyond the end",
         [](PdxbFile& f) { PatchU32(f.bytes, f.pointerPosition, uint32_t(f.bytes.size())); },
         {false, false, false}},
        {"more entries than the directory holds",
         [](PdxbFile& f) { PatchU32(f.bytes, f.directoryOffsets[0] + 8, 1000); },
         {false, false, false}},
        {"a directory that is no directory",
         [](PdxbFile& f) { PatchU32(f.bytes, f.directoryOffsets[0], FourCC("SECi")); },
         {false, false, false}},
        {"a truncated file", [](PdxbFile& f) { f.bytes.resize(f.bytes.size() / 2); }, {false, false, false}},
        {"a file shorter than its header", [](PdxbFile& f) { f.bytes.resize(20); }, {false, false, false}},
        {"another magic", [](PdxbFile& f) { PatchU32(f.bytes, 0, FourCC("PDXc")); }, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case corrupts its own copy of the good file and overwrites the same bad.kvr.
        PdxbFile file = good;
        c.corrupt(file);
        const FString path = Write("bad.kvr", file.bytes);
        EXPECT_EQ(Find(path, kEmbeddedPreview).type, c.still[0] ? kEmbeddedLargeJpeg : kEmbeddedNone);
        // The thumbnail prefers the small JPEG over the RGB thumbnail and finds none only when
        // both are lost.
        EXPECT_EQ(Find(path, kEmbeddedThumbnail).type, c.still[2]   ? kEmbeddedSmallJpeg
                                                       : c.still[1] ? kEmbeddedRgb
                                                                    : kEmbeddedNone);
        EXPECT_EQ(Load(path, kEmbeddedPreview) != nullptr, c.still[0]);
        EXPECT_EQ(Load(path, kEmbeddedThumbnail) != nullptr, c.still[1] || c.still[2]);
        int error = -1;
        EXPECT_EQ(KVR_ExtractEmbeddedJpeg(path.GetText(), Native("out.jpg").GetText(), &error), c.still[0] ? 1 : 0);
        EXPECT_EQ(error, c.still[0] ? kExtractDone : kExtractNoJpeg);
        // The output is removed between cases, so a case that writes nothing cannot pass on an
        // earlier case's file.
        std::filesystem::remove(PathOf("out.jpg"));
    }
}

TEST_F(EmbeddedImagesTest, APictureThatIsNoJpegGivesNoBitmap)
{
    PdxbBuilder builder;
    // The 500 bytes are not a JPEG, yet the directory still lists them as a large JPEG.
    builder.AddImage(PdxbEmbeddedPicture(18, 64, 48, PdxbBytes(500, 0xAB)), kPdxbIma2);
    const FString path = Write("noise.kvr", builder.Build().bytes);
    EXPECT_EQ(Find(path, kEmbeddedPreview).type, kEmbeddedLargeJpeg);
    EXPECT_EQ(Load(path, kEmbeddedPreview), nullptr);
    // Decoding fails in both preview sizes, and each gives null.
    EXPECT_EQ(Load(path, kEmbeddedPreviewFullSize), nullptr);
}

TEST_F(EmbeddedImagesTest, TheLargePreviewIsScaledTo360UnlessAskedAtFullSize)
{
    struct Case {
        int columns, rows, kind;
        int width, height; // of the bitmap
    };
    // In the scaled preview the longer side becomes 360 pixels, enlarging small previews too. In
    // every case the width is then cut down to a multiple of 4, even at full size, as 1602 becomes
    // 1600.
    const Case cases[] = {
        {1600, 1200, kEmbeddedPreview, 360, 270},
        {1600, 1200, kEmbeddedPreviewFullSize, 1600, 1200},
        {1200, 1600, kEmbeddedPreview, 268, 360}, // 270 wide, cut to a multiple of 4
        {1602, 120, kEmbeddedPreviewFullSize, 1600, 120},
        {200, 100, kEmbeddedPreview, 360, 180}, // a small preview is enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " kind " + std::to_string(c.kind));
        PdxbHeaderSpec header;
        // The header claims twice the preview's size, so size[0] and size[1] matching the
        // preview's own columns and rows shows they come from the JPEG, not the header.
        header.columns = uint32_t(c.columns) * 2;
        header.rows = uint32_t(c.rows) * 2;
        PdxbBuilder builder(header);
        builder.AddImage(Jpeg(c.columns, c.rows), kPdxbIma2);
        const FString path = Write("preview.kvr", builder.Build().bytes);
        int size[2] = {};
        BITMAPINFOHEADER bitmap{};
        // The bits are freed with DeleteDibBits, and the ASSERT stops the case before a null
        // pointer reaches CET_Dib.
        std::unique_ptr<BYTE[], void (*)(BYTE*)> bits(
            KVR_LoadEmbeddedImageToDIB(path.GetText(), &bitmap, c.kind, nullptr, size, 0), DeleteDibBits);
        ASSERT_NE(bits, nullptr);
        // 40 is sizeof(BITMAPINFOHEADER).
        EXPECT_EQ(bitmap.biSize, 40u);
        EXPECT_EQ(bitmap.biBitCount, 24);
        EXPECT_EQ(bitmap.biWidth, c.width);
        EXPECT_EQ(bitmap.biHeight, c.height);
        // Every expected width is a multiple of 4, so each 24-bit row of width*3 bytes is already
        // 4-byte aligned. Example: 268*3 = 804 with no padding.
        EXPECT_EQ(bitmap.biSizeImage, uint32_t(c.width * 3 * c.height));
        EXPECT_EQ(size[0], c.columns);
        EXPECT_EQ(size[1], c.rows);
        // CET_Dib::Set takes a BITMAPINFO, so the returned header is wrapped in one.
        BITMAPINFO block{};
        block.bmiHeader = bitmap;
        CET_Dib dib;
        dib.Set(&block, bits.get(), bitmap.biSizeImage);
        EXPECT_EQ(Corners(dib), TurnedCorners(0));
    }
}

TEST_F(EmbeddedImagesTest, ThumbnailsTurnByTheRotationGiven)
{
    for (const bool rgb : {false, true}) {
        PdxbBuilder builder;
        builder.AddImage(rgb ? Rgb(160, 120, 484) : Jpeg(221, 147), kPdxbIma2);
        const FString path = Write("thumb.kvr", builder.Build().bytes);
        for (const int rotation : {0, 90, 180, 270, 45}) {
            SCOPED_TRACE((rgb ? "RGB, " : "JPEG, ") + std::to_string(rotation));
            CET_ExifData info;
            info.SetImageSize(5, 5);
            int size[2] = {5, 5};
            const auto dib = Load(path, kEmbeddedThumbnail, rotation, size, &info);
            ASSERT_NE(dib, nullptr);
            const bool across = rotation == 90 || rotation == 270;
            // The width is cut to a multiple of 4 after the turn, while the height stays as is.
            // Example: the 221 x 147 JPEG shows as 220 x 147 upright and as 144 x 221 turned
            // across. A rotation of 45 is treated as none.
            const int width = rgb ? (across ? 120 : 160) : (across ? 144 : 220);
            const int height = rgb ? (across ? 160 : 120) : (across ? 221 : 147);
            EXPECT_EQ(dib->GetWidth(), width);
            EXPECT_EQ(dib->GetHeight(), height);
            EXPECT_EQ(dib->GetBitCount(), 24);
            EXPECT_EQ(Corners(*dib), TurnedCorners(rotation == 45 ? 0 : rotation));
            EXPECT_EQ(size[0], 0);
            EXPECT_EQ(info.GetImageWidth(), 0);
            if (rgb && (rotation == 0 || rotation == 45)) {
                // As stored: top-down, full width, rows padded to 4 bytes.
                EXPECT_EQ(dib->header->bmiHeader.biHeight, -120);
                // The DIB keeps 480 bytes per row, not the 484 stored, so the spare bytes are
                // dropped.
                EXPECT_EQ(dib->size, 480u * 120u);
            }
        }
    }
}

TEST_F(EmbeddedImagesTest, TheLargePreviewTurnsWithTheFile)
{
    ExifFields exif;
    exif.orientation = 1;
    struct Case {
        const char* name;
        uint32_t rotation;
        int columns, rows; // of the stored preview
        bool withExif;
        int width, height; // shown
        int turn;          // how the shown picture lies against the stored one
    };
    // The turn comes from the header's rotation, not from the load's rotation argument, which is
    // 0. In the last case the stored preview is already portrait against the 640 x 480 header, so
    // it is not turned again.
    const Case cases[] = {
        {"upright", 0, 320, 240, true, 320, 240, 0},
        {"turned a quarter", 90, 320, 240, false, 240, 320, 90},
        {"turned back", 270, 320, 240, true, 240, 320, 270},
        {"upside down", 180, 320, 240, false, 320, 240, 180},
        {"stored already turned", 90, 240, 320, false, 240, 320, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdxbHeaderSpec header;
        header.columns = 640; // before the turn
        header.rows = 480;
        header.rotation = c.rotation;
        PdxbBuilder builder(header);
        builder.AddImage(Jpeg(c.columns, c.rows, c.withExif ? &exif : nullptr), kPdxbIma2);
        const FString path = Write("turned.kvr", builder.Build().bytes);
        CET_ExifData info;
        int size[2] = {};
        const auto dib = Load(path, kEmbeddedPreviewFullSize, 0, size, &info);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(dib->GetWidth(), c.width);
        EXPECT_EQ(dib->GetHeight(), c.height);
        EXPECT_EQ(Corners(*dib), TurnedCorners(c.turn));
        // The reported size and the EXIF image size are the shown, turned dimensions.
        EXPECT_EQ(size[0], c.width);
        EXPECT_EQ(size[1], c.height);
        EXPECT_EQ(info.GetImageWidth(), c.width);
        EXPECT_EQ(info.GetImageHeight(), c.height);
        // EXIF items reach info only when the embedded JPEG carries them.
        EXPECT_EQ(info.FindItem(kExifTagExifVersion) != nullptr, c.withExif);
    }
}

TEST_F(EmbeddedImagesTest, ExtractionCopiesThePreviewExactlyOrWritesNothing)
{
    PdxbBuilder builder;
    const PdxbImageSpec large = Jpeg(96, 64);
    builder.AddImage(large, kPdxbIma2);
    const FString raw = Write("shot.kvr", builder.Build().bytes);

    int error = -1;
    ASSERT_EQ(KVR_ExtractEmbeddedJpeg(raw.GetText(), Native("shot.jpg").GetText(), &error), 1);
    EXPECT_EQ(error, kExtractDone);
    EXPECT_EQ(ReadFileBytes(PathOf("shot.jpg")), std::string(large.data.begin(), large.data.end()));
    // A null error pointer is accepted, and the extraction still succeeds.
    EXPECT_EQ(KVR_ExtractEmbeddedJpeg(raw.GetText(), Native("again.jpg").GetText(), nullptr), 1);

    struct Case {
        const char* name;
        FString raw, output;
        int error;
    };
    WriteFileBytes(PathOf("locked.jpg"), "keep me");
    // Without owner write permission, writing to locked.jpg fails, and its content must survive.
    std::filesystem::permissions(PathOf("locked.jpg"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // Native("") names the temporary folder itself, which cannot be read as a raw file.
    const Case cases[] = {
        {"a missing raw file", Native("missing.kvr"), Native("a.jpg"), kExtractReadFailed},
        {"a folder for the raw file", Native(""), Native("b.jpg"), kExtractReadFailed},
        {"a folder that does not exist", raw, Native("no/such/folder/c.jpg"), kExtractWriteFailed},
        {"a locked output file", raw, Native("locked.jpg"), kExtractWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        error = -1;
        EXPECT_EQ(KVR_ExtractEmbeddedJpeg(c.raw.GetText(), c.output.GetText(), &error), 0);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.jpg")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("b.jpg")));
    // No folder is created for an output path whose folder is missing.
    EXPECT_FALSE(std::filesystem::exists(PathOf("no")));
    EXPECT_EQ(ReadFileBytes(PathOf("locked.jpg")), "keep me");
    // Only the two outputs are in the folder (no temporary file was left).
    int files = 0;
    // The count is shot.jpg, again.jpg and locked.jpg. A leftover file with a .jpg extension or a
    // leading dot would raise it above 3.
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
        files += entry.path().extension() == ".jpg" || entry.path().filename().string().front() == '.';
    EXPECT_EQ(files, 3);
}
