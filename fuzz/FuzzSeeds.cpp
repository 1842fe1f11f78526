// Writes the seed corpus of every fuzz target: one folder per target under the
// folder given on the command line, filled with files our own builders make.
#include "fileio/RawPropertyKeys.h"
#include "fileio/metadata/Exif.h"
#include "fileio/codecs/FJPEGLineWriter.h"
#include "fileio/codecs/FTiffLineWriter.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "foundation/FUnicode.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/KVR_SettingXml.h"
#include "shell/app/AppFiles.h"
#include "shell/app/CAppSettings.h"
#include "shell/app/ClipboardData.h"
#include "shell/app/PresetFile.h"
#include "shell/app/PrivateProfile.h"
#include "support/ExifBytes.h"
#include "support/FuzzSeedData.h"
#include "support/ImageFileTest.h"
#include "support/MovieWriter.h"
#include "support/PdxbBuilder.h"
#include "support/TestPixmap.h"
#include "support/PictureFileBuilder.h"
#include "support/TestSupport.h"
#include "toolkit/pictures/CET_GDIPlus.h"
#include "toolkit/pictures/PictureFiles.h"
#include "toolkit/records/CET_ExifData.h"
#include "foundation/FPath.h"
#include "platform/core/HandOver.h"
#include "platform/shell/ShellItems.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

// Creates the folder and any missing parents on every call, so callers never prepare it. The file
// is opened in binary mode so the bytes land unchanged, and the stream is a temporary that flushes
// and closes when the statement ends.
void WriteSeed(const std::filesystem::path& folder, const std::string& name, const PdxbBytes& bytes)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each name and byte string of a ready-made seed collection becomes one file of that name in the
// folder.
void WriteSeeds(const std::filesystem::path& folder, const FuzzSeeds& seeds)
{
    for (const auto& [name, bytes] : seeds)
        WriteSeed(folder, name, bytes);
}

// What a camera leaves in a file: enough for every EXIF writer to have work.
void AddCameraProperties(FPropTree& tree)
{
    // std::pair in the first element fixes the list's element type, so the remaining braces become
    // pairs of C strings as well.
    for (const auto& [key, value] : {std::pair{"CAMMANUF", "TALVO"},
                                     {"CAMMODEL", "TALVO KT6M"},
                                     {kRpSoftware, "Lumitra 4"},
                                     {"SH_DESC", "1/30"},
                                     {"AP_DESC", "5.6"},
                                     {"ISO", "200"},
                                     {"TIME", "1300000000"}})
        tree.AddPair(key, value);
}

// The property section of every container seed, at the section version it is given; ISO appears
// twice, so readers also meet a duplicate key.
PdxbPropertySpec Properties(uint32_t version)
{
    PdxbPropertySpec desc;
    desc.version = version;
    desc.pairs = {{u"CAMMODEL", u"KT6M"}, {u"ISO", u"100"}, {u"ISO", u"200"}};
    return desc;
}

// Four columns by two rows with a rowSize of 24, six bytes for each of the four columns; the data
// is 24 * 2 = 48 bytes, all 0x5A.
PdxbImageSpec Image(uint32_t version)
{
    PdxbImageSpec desc;
    desc.version = version;
    desc.pixelFormat = 3;
    desc.columns = 4;
    desc.rows = 2;
    desc.rowSize = 4 * 6;
    desc.data.assign(desc.rowSize * desc.rows, 0x5A);
    return desc;
}

// Eight bytes, four letters then four zeros; dataLength is taken from the vector so the two cannot
// disagree.
PdxbCamfileSpec Camfile(uint32_t version)
{
    PdxbCamfileSpec desc;
    desc.version = version;
    desc.data = {'C', 'M', 'b', 'P', 0, 0, 0, 0};
    desc.dataLength = static_cast<uint32_t>(desc.data.size());
    return desc;
}

void WritePdxbSeeds(const std::filesystem::path& folder)
{
    // One complete container per header version, with the same section contents in each.
    for (const uint32_t version : {PdxbVersion(2, 2), PdxbVersion(2, 3), PdxbVersion(3, 0), kPdxbVersion1_0}) {
        PdxbHeaderSpec header;
        header.version = version;
        header.columns = 4;
        header.rows = 2;
        // Sections get the version made from the header version's upper 16 bits with 0 as its
        // second part, except the 1.0 version, which they keep unchanged.
        const uint32_t sectionVersion = version == kPdxbVersion1_0 ? version : PdxbVersion(version >> 16, 0);
        // The builder's top directory carries the section version as well.
        PdxbBuilder builder(header, {sectionVersion});
        builder.AddProperties(Properties(sectionVersion));
        builder.AddImage(Image(sectionVersion));
        // The same image a second time under the kPdxbIma2 tag, so both image tags are present.
        builder.AddImage(Image(sectionVersion), kPdxbIma2);
        builder.AddCamfile(Camfile(sectionVersion));
        // AddDirectory returns a handle that later Add calls take to put an item inside the nested
        // directory instead of the top one.
        const int nested = builder.AddDirectory({sectionVersion});
        builder.AddProperties(Properties(sectionVersion), nested);
        // Files are named by the numeric value of the version, so each of the four versions writes
        // a distinct file.
        WriteSeed(folder, "version-" + std::to_string(version), builder.Build().bytes);
    }
    // Images without rows but with a huge column count: decoders once sized
    // their scratch rows by the columns before anything bounded them.
    for (const uint32_t format : {3u, 4u, 6u}) {
        // A default builder: unlike the loop above, no header or directory version is given.
        PdxbBuilder builder;
        PdxbImageSpec image = Image(PdxbVersion(2, 0));
        image.pixelFormat = format;
        // 0x02000004 columns with 0 rows gives an image with no rows to decode but a column count
        // tens of millions wide.
        image.columns = 0x02000004;
        image.rows = 0;
        builder.AddImage(image);
        // One seed for each of the three pixel formats, named by the format number.
        WriteSeed(folder, "no-rows-format-" + std::to_string(format), builder.Build().bytes);
    }
}

// The EXIF target takes a mode byte (0: little-endian JPEG APP1 layout) before the block.
void WriteExifSeeds(const std::filesystem::path& folder)
{
    // The same camera properties feed both seeds; only the thumbnail argument differs.
    FPropTree tree(nullptr, "props");
    AddCameraProperties(tree);
    // The two-byte JPEG start and end markers around five filler bytes, just enough to be taken
    // for a JPEG.
    const std::vector<uint8_t> thumbnail = {0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9};
    for (const bool withThumbnail : {false, true}) {
        // The seed begins with the mode byte 0, and the APP1 block is appended after it.
        PdxbBytes seed = {0};
        const std::vector<uint8_t> block =
            BuildExifApp1Block(tree, 1200, 800, withThumbnail ? thumbnail : std::vector<uint8_t>{}, true);
        seed.insert(seed.end(), block.begin(), block.end());
        WriteSeed(folder, withThumbnail ? "app1-thumbnail" : "app1", seed);
    }
}

// Small pictures, the first of each kind carrying tags and a thumbnail: TIFF
// files of every layout our writer makes, JPEG files of our writer (grey,
// subsampled and full colour) and of libjpeg itself (progressive, CMYK).
void WriteImageReaderSeeds(const std::filesystem::path& folder)
{
    // Every TIFF and JPEG below is 16 by 12 pixels.
    constexpr int32_t kColumns = 16;
    constexpr int32_t kRows = 12;
    // Created here because FTiffLineWriter writes its files straight into the folder rather than
    // through WriteSeed.
    std::filesystem::create_directories(folder);
    FPropTree tree(nullptr, "props");
    AddCameraProperties(tree);
    // One 8 by 6 thumbnail is shared by the tagged TIFF and the tagged JPEG.
    const TestPixmap<> thumbnail = MakePixmap(FPixmap::PIXEL_24_RGB, 8, 6, 2);

    const std::pair<const char*, int32_t> tiffs[] = {{"rgb24-tagged.tif", FPixmap::PIXEL_24_RGB},
                                                     {"grey8.tif", FPixmap::PIXEL_8_MONO},
                                                     {"grey16.tif", FPixmap::PIXEL_16_MONO},
                                                     {"rgb30.tif", FPixmap::PIXEL_30_RGBL},
                                                     {"rgb48.tif", FPixmap::PIXEL_48_RGB}};
    for (const auto& [name, type] : tiffs) {
        const TestPixmap<> picture = MakePixmap(type, kColumns, kRows, 3);
        FTiffLineWriter writer(UrlOfPath(folder / name), false);
        writer.SetDimensions(kColumns, kRows, type);
        // The pixel types in the table differ, so matching the first entry's type singles out the
        // first file for the thumbnail and tags.
        if (type == tiffs[0].second) {
            writer.WriteThumbnail(thumbnail.get());
            writer.WriteTags(tree);
        }
        // Rows are written top to bottom, one WriteLine per row in the file's own pixel type.
        for (int32_t y = 0; y < kRows; ++y)
            writer.WriteLine(picture->GetRow(y), type);
    }

    const struct {
        const char* name;
        int32_t type;
        int32_t quality;
    } jpegs[] = {{"rgb-tagged.jpg", FPixmap::PIXEL_24_RGB, 9},
                 {"grey.jpg", FPixmap::PIXEL_8_MONO, 5},
                 {"rgb-subsampled.jpg", FPixmap::PIXEL_24_RGB, 3}};
    // Each JPEG is encoded into a vector in memory, not to a file.
    for (const auto& jpeg : jpegs) {
        const TestPixmap<> picture = MakePixmap(jpeg.type, kColumns, kRows, 4);
        std::vector<uint8_t> file;
        {
            FJPEGLineWriter writer(file, jpeg.quality, true);
            writer.SetDimensions(kColumns, kRows, jpeg.type);
            // The first entry is found by its address, because the types and names alone do not
            // single it out.
            if (&jpeg == &jpegs[0]) {
                writer.WriteThumbnail(thumbnail.get());
                writer.WriteTags(tree);
            }
            for (int32_t y = 0; y < kRows; ++y)
                writer.WriteLine(picture->GetRow(y), jpeg.type);
        }
        WriteSeed(folder, jpeg.name, file);
    }

    // 16 * 12 * 4 = 768 bytes of four-channel samples.
    const std::vector<uint8_t> samples = MakePixmap(FPixmap::PIXEL_32_RGBA, kColumns, kRows, 5).bytes;
    JpegEncodeOptions progressive;
    progressive.progressive = true;
    // The first 16 * 12 * 3 = 576 bytes, taken as-is as three-channel input rather than converted
    // from the four-channel samples.
    const std::vector<uint8_t> rgb(samples.begin(), samples.begin() + kColumns * kRows * 3);
    WriteSeed(folder, "progressive.jpg", EncodeJpeg(rgb, kColumns, kRows, 3, progressive));
    JpegEncodeOptions cmyk;
    // All 768 bytes go in as four components with colorSpace 4.
    cmyk.colorSpace = 4;
    WriteSeed(folder, "cmyk.jpg", EncodeJpeg(samples, kColumns, kRows, 4, cmyk));

    // Cameras' EXIF blocks: the first IFD far into the block, and the block
    // behind an XMP packet's APP1.
    const std::string xmpText = "http://ns.adobe.com/xap/1.0/";
    // Only the namespace text, with no terminating zero and no packet after it.
    const std::vector<uint8_t> xmp(xmpText.begin(), xmpText.end());
    // An EXIF-free JPEG that both layouts below are built on.
    const std::vector<uint8_t> plain = QuarterJpeg(kColumns, kRows);
    for (const bool bigEndian : {false, true}) {
        const std::string order = bigEndian ? "-big.jpg" : "-little.jpg";
        // 29448 is handed to the APP1 builder for the seed whose first IFD lies far into the
        // block.
        WriteSeed(folder, "exif-far-ifd" + order, InsertSegment(plain, 0xE1, EditorResavedExifApp1(bigEndian, 29448)));
        // Two APP1 segments are inserted in turn, the EXIF one first and then the XMP one, into
        // the same plain JPEG.
        WriteSeed(folder, "exif-behind-xmp" + order,
                  InsertSegment(InsertSegment(plain, 0xE1, EditorResavedExifApp1(bigEndian)), 0xE1, xmp));
    }
}

// Small AVI files of the movie writer: with and without sound, whole and cut
// inside its frames.
void WriteAviSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // A 48 by 32 movie of three frames; the sound file reuses the shape with only audio switched
    // on.
    MovieShape shape;
    shape.width = 48;
    shape.height = 32;
    shape.frames = 3;
    WriteMovie(folder / "mjpeg.avi", shape);
    shape.audio = true;
    WriteMovie(folder / "sound.avi", shape);
    // cut.avi keeps the first half of mjpeg.avi's bytes, by integer division of its size, so it
    // ends partway into the movie data.
    std::filesystem::copy_file(folder / "mjpeg.avi", folder / "cut.avi");
    std::filesystem::resize_file(folder / "cut.avi", std::filesystem::file_size(folder / "mjpeg.avi") / 2);
}

// EXIF structures of both byte orders with a maker note, a thumbnail and an
// orientation, bare and inside JPEG files.
void WriteExifItemsSeeds(const std::filesystem::path& folder)
{
    // Both byte orders get the same field values; only the maker note's swapping follows the byte
    // order.
    for (const bool bigEndian : {false, true}) {
        ExifFields fields;
        fields.bigEndian = bigEndian;
        fields.orientation = 6;
        fields.markFlag = 1;
        fields.makerNoteSwapped = bigEndian;
        // An 8 by 8 JPEG as the thumbnail, carried both by the bare structure and by the 16 by 8
        // JPEG.
        fields.thumbnail = QuarterJpeg(8, 8);
        const std::string order = bigEndian ? "big" : "little";
        WriteSeed(folder, "structure-" + order, BuildExifStructure(fields));
        WriteSeed(folder, "jpeg-" + order, QuarterJpeg(16, 8, &fields));
    }
}

void WriteBmpReaderSeeds(const std::filesystem::path& folder)
{
    // The default layout, written as the 8bit seed.
    BmpLayout eight;
    BmpLayout few;
    few.colours = 3;
    // Three palette colours and a 124-byte header.
    few.headerSize = 124;
    BmpLayout rgb;
    rgb.bitCount = 24;
    // A negative height, which BMP uses for rows stored top-down.
    rgb.height = -2;
    BmpLayout masked;
    masked.bitCount = 32;
    // Compression 3 with three explicit masks for 32-bit pixels.
    masked.compression = 3;
    masked.masks = {0xFF0000, 0xFF00, 0xFF};
    BmpLayout sixteen;
    sixteen.bitCount = 16;
    const std::pair<const char*, BmpLayout> files[] = {
        {"8bit", eight}, {"8bit-v5", few}, {"24bit-top-down", rgb}, {"32bit-masks", masked}, {"16bit", sixteen}};
    for (const auto& [name, layout] : files)
        WriteSeed(folder, name, MakeBmp(layout));
}

// The loader's input: a byte choosing extension and mode, then the file. The
// files of every format come from the toolkit's own encoders and builders.
void WritePictureLoaderSeeds(const std::filesystem::path& folder)
{
    // The low three bits of the selector pick the extension, 0 to 5.
    constexpr int kJpg = 0, kTif = 1, kPng = 2, kGif = 3, kBmp = 4, kDat = 5;
    // Bit 3 asks for a thumbnail, 2 << 3 = 16 for scaling and 2 << 5 = 64 for the side; for
    // example jpg-thumbnail-side is 0 | 8 | 64 = 72.
    constexpr int kThumbnail = 1 << 3, kScaled = 2 << 3, kSide100 = 2 << 5;
    // Each seed is the selector byte followed by the whole file.
    auto seed = [&](const std::string& name, int selector, const PdxbBytes& file) {
        PdxbBytes bytes = {static_cast<uint8_t>(selector)};
        bytes.insert(bytes.end(), file.begin(), file.end());
        WriteSeed(folder, name, bytes);
    };
    ExifFields fields;
    fields.orientation = 6;
    fields.markFlag = 0;
    fields.thumbnail = QuarterJpeg(16, 12);
    // A 40 by 30 JPEG with orientation 6 and a 16 by 12 thumbnail, shared by all four JPEG seeds.
    const PdxbBytes jpeg = QuarterJpeg(40, 30, &fields);
    seed("jpg-full", kJpg, jpeg);
    seed("jpg-thumbnail", kJpg | kThumbnail, jpeg);
    seed("jpg-thumbnail-side", kJpg | kThumbnail | kSide100, jpeg);
    seed("jpg-scaled", kJpg | kScaled, jpeg);
    // The same default BMP bytes are offered under both the bmp and the dat selector.
    seed("bmp-8bit", kBmp, MakeBmp({}));
    seed("dat-bmp", kDat, MakeBmp({}));

    // A picture saved in every format through the encoders, carrying the JPEG's items.
    TempDir scratch;
    const std::filesystem::path source = scratch.Path() / "source.jpg";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    CET_ExifData items;
    BITMAPINFO header{};
    CET_PictLoadRequest request;
    request.path = PathFromNative(source.string());
    request.header = &header;
    request.exif = &items;
    // LoadPictBits fills header and items; the unique_ptr hands the bits back to DeleteDibBits on
    // every path out of the function.
    std::unique_ptr<BYTE, void (*)(BYTE*)> bits(LoadPictBits(request), DeleteDibBits);
    // Without decoded bits there is nothing to save, so only the JPEG and BMP seeds above are
    // written.
    if (!bits)
        return;
    const CET_GDIPlus codecs;
    // The first number of each pair is the file type handed to the saver, the second the loader's
    // extension selector for the resulting file.
    const std::pair<int, int> formats[] = {{1, kTif}, {3, kPng}, {5, kGif}, {4, kBmp}};
    for (const auto& [fileType, selector] : formats) {
        const std::filesystem::path out = scratch.Path() / ("out" + std::to_string(fileType));
        // A format whose save fails is skipped and leaves no seed.
        if (!SaveDibAsImageFile(PathFromNative(out.string()), &header, bits.get(), fileType, &codecs, 80, FString(),
                                &items, FString()))
            continue;
        // Each saved file becomes two seeds: one loaded whole and one asking for its thumbnail.
        const std::string file = ReadFileBytes(out);
        seed("format-" + std::to_string(fileType), selector, PdxbBytes(file.begin(), file.end()));
        seed("format-" + std::to_string(fileType) + "-thumbnail", selector | kThumbnail,
             PdxbBytes(file.begin(), file.end()));
    }
}

// Preset lines of a few records, one line a text line, UTF-8.
void WriteSettingXmlSeeds(const std::filesystem::path& folder)
{
    // records[0] keeps its defaults, so the first seed is a default preset.
    CKVR_FilterData records[3];
    records[1].m_strName = u"Warm \u00E9vening";
    records[1].m_nExposure = 29;
    records[1].m_nCyan = 30;
    records[1].m_nWhiteBalance = 2;
    records[2].m_nShadow = -116;
    records[2].m_nFillLight = 57;
    records[2].m_nYellow = 150;
    // Each record gives its own file of lines, each line converted from UTF-16 to UTF-8 and ended
    // by a newline.
    for (int i = 0; i < 3; ++i) {
        std::vector<FString> lines;
        KVR_WriteSettingXml(&lines, &records[i]);
        std::string text;
        for (const FString& line : lines)
            text += *Utf16ToUtf8(line.View()) + "\n";
        WriteSeed(folder, "preset" + std::to_string(i) + ".txt", PdxbBytes(text.begin(), text.end()));
    }
}

// Lets the settings and text seeds below pass their std::string bytes directly.
void WriteSeed(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    WriteSeed(folder, name, PdxbBytes(bytes.begin(), bytes.end()));
}

// Settings files: the defaults, and values of every kind away from them.
void WritePrivateProfileSeeds(const std::filesystem::path& folder)
{
    // ReadFrom an empty profile followed by WriteTo gives the defaults file.
    CAppSettings settings;
    const LOGFONTW guiFont{};
    CPrivateProfile profile;
    settings.ReadFrom(profile, FString(u"Custom"), guiFont);
    settings.WriteTo(profile);
    WriteSeed(folder, "defaults.ini", profile.Serialize());
    // Leading and trailing spaces, a non-ASCII letter and quotes, to test how values are quoted
    // and read back.
    settings.m_strThumbDir = FString(u" /photos/\u00FC \"quoted\" ");
    settings.m_dwPaletteState = 0x1F;
    settings.m_byHighLight = 200;
    settings.m_nKVRFilterMode = 4;
    settings.m_KVRFilterData.m_nMagenta = 30;
    settings.m_InfoPrint.m_Font.lfHeight = 80;
    // Written into the same profile, so changed.ini holds the changed values over the defaults'
    // keys.
    settings.WriteTo(profile);
    // Prefixed with a comment line and an extra section, with CRLF line ends, that the settings
    // never write.
    WriteSeed(folder, "changed.ini", "; notes\r\n[Extra]\r\nKey = value\r\n" + profile.Serialize());
}

// Preset files of none, one and three presets.
void WritePresetFileSeeds(const std::filesystem::path& folder)
{
    CKVR_FilterData records[3];
    records[0].m_strName = u"Warm";
    records[0].m_nExposure = 150;
    records[1].m_strName = u"Cold \u00E9";
    records[1].m_nCyan = 30;
    records[2].m_nFillLight = -57;
    std::vector<const CKVR_FilterData*> presets;
    // count goes 0, 1, 3: after 0 it adds 1, after that 2, and 5 ends the loop.
    for (int count = 0; count <= 3; count += count == 0 ? 1 : 2) {
        // The pointer list is rebuilt for each count from the first count records.
        presets.clear();
        for (int i = 0; i < count; ++i)
            presets.push_back(&records[i]);
        WriteSeed(folder, "presets" + std::to_string(count) + ".xml", WritePresetFileBytes(presets));
    }
}

// Text and font table lines, and a clipboard file list.
void WriteTextTableSeeds(const std::filesystem::path& folder)
{
    // Starts with the two bytes of a UTF-16 little-endian byte order mark; the font table below
    // has none.
    std::string strings = "\xFF\xFE";
    AppendUtf16(strings,
                u"; comment\n00100\t0001\t0000FF\tBold red\\nsecond line\r\n"
                u"01021\t0002\tFFFFFF\t%d file\n01023\t0000\t000000\t, %.1f MB in %d\n00131\t0000\t000000\t%s\n");
    WriteSeed(folder, "String.txt", strings);
    std::string fonts;
    // The third font line has an ID and a size but no face name.
    AppendUtf16(fonts, u"0001\t-12b\tDejaVu Sans\n0002\t14\tDejaVu Serif\n0003\t10B\n");
    WriteSeed(folder, "Font.txt", fonts);
    FArray<FString> paths;
    paths.Append(FString(u"/home/a/1.kvr"));
    paths.Append(FString(u"/home/a/\u00FC.jpg"));
    // The block comes from the application's own encoder for the two paths.
    const std::vector<BYTE> block = MakeClipboardFileList(paths);
    WriteSeed(folder, "filelist.bin", std::string(block.begin(), block.end()));
}

// A hand-over of a path and one that only brings the window forward.
void WriteHandOverSeeds(const std::filesystem::path& folder)
{
    // The empty path gives the message that only brings the window forward.
    for (const auto& [name, path] : {std::pair{"path", u"/pictures/2024/IMG_0001.kvr"}, {"forward", u""}}) {
        const std::vector<uint8_t> message = platform::core::EncodeHandOver(path);
        WriteSeed(folder, name, PdxbBytes(message.begin(), message.end()));
    }
}

// One seed per reader of the shell's texts; the first byte picks it.
void WriteShellTextSeeds(const std::filesystem::path& folder)
{
    // The reader's number becomes the first byte and the text follows.
    auto text = [&](const std::string& name, char reader, const std::string& body) {
        const std::string bytes = reader + body;
        WriteSeed(folder, name, PdxbBytes(bytes.begin(), bytes.end()));
    };
    text("globs", 0, "# comment\n50:image/jpeg:*.jpg\n60:video/mp4:*.MP4:cs\n50:text/x-c:*.[ch]\n");
    text("desktop", 1, "[Desktop Entry]\nType=Application\nExec=player --open \"a b\" %U\nTryExec=player\n");
    text("exec", 2, "app \"a \\\"q\\\" \\$\" %f 100%% --name=%c");
    using namespace platform::shell;
    // A two-item list, the home folder and a Pictures folder under it.
    ITEMIDLIST* list = ListOfRoute({ItemId{Kind::Home, {}}, ItemId{Kind::Folder, u"Pictures"}});
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(list);
    PdxbBytes seed = {3};
    // Copies 3 + 3 + 2 * 8 + 2 = 24 bytes of the list after the reader byte 3.
    seed.insert(seed.end(), bytes, bytes + 3 + 3 + 2 * 8 + 2);
    WriteSeed(folder, "list", seed);
    // The list is freed once its bytes have been copied into the seed.
    ILFree(list);
}

// Raw containers with embedded pictures: every class of picture in a version-2
// file, a version-3 file with a nested directory and longer headers, and a
// turned file whose preview lies on its side.
void WriteEmbeddedImageSeeds(const std::filesystem::path& folder)
{
    // All embedded pictures share a 40-byte header and take the version they are given.
    const auto picture = [](uint32_t version, uint32_t format, int columns, int rows, PdxbBytes data,
                            uint32_t rowBytes) {
        PdxbImageSpec image = PdxbEmbeddedPicture(format, uint32_t(columns), uint32_t(rows), std::move(data), rowBytes);
        image.version = version;
        image.headerSize = 40;
        return image;
    };
    const auto jpeg = [&](uint32_t version, int columns, int rows) {
        // JPEG pictures use format 18 and a row size of 0.
        return picture(version, 18, columns, rows, QuarterJpeg(columns, rows), 0);
    };
    const PictureBytes rgb = QuarterPicture(8, 6);
    // Major 2 gives header version 2.3 with no rotation and a 64 by 48 nested JPEG; major 3 gives
    // 3.0, a rotation of 90 and a 24 by 32 nested JPEG, taller than wide.
    for (const uint32_t major : {2u, 3u}) {
        PdxbHeaderSpec header;
        header.version = PdxbVersion(major, major == 2 ? 3 : 0);
        header.columns = 64;
        header.rows = 48;
        header.rotation = major == 2 ? 0 : 90;
        PdxbDirectorySpec top;
        top.version = PdxbVersion(major, 0);
        PdxbBuilder builder(header, top);
        // The nested directory is added before the pictures, so the first picture can go into it.
        const int nested = builder.AddDirectory(top);
        const uint32_t version = PdxbVersion(major, 0);
        builder.AddImage(jpeg(version, major == 2 ? 64 : 24, major == 2 ? 48 : 32), kPdxbIma2, nested);
        // A 221 by 147 JPEG in the top directory of both files.
        builder.AddImage(jpeg(version, 221, 147), kPdxbIma2);
        // An 8 by 6 picture of format 3 with 24 bytes to a row, three bytes for each of 8 columns.
        builder.AddImage(picture(version, 3, 8, 6, rgb, 24), kPdxbIma2);
        WriteSeed(folder, "container-v" + std::to_string(major), builder.Build().bytes);
    }
}

// Clipboard and drag data as other programs offer it: the first byte picks
// the type (0 file-list block, 1 URI list, 2 a file manager's mark, 4 text).
void WriteClipboardSeeds(const std::filesystem::path& folder)
{
    // Each seed is the type byte followed by the body.
    auto seed = [&](const std::string& name, uint8_t type, const std::string& body) {
        PdxbBytes bytes{type};
        bytes.insert(bytes.end(), body.begin(), body.end());
        WriteSeed(folder, name, bytes);
    };
    // A 20-byte header whose first byte is 20 and whose byte 16 is 1; the names follow it.
    std::string block(20, '\0');
    block[0] = 20;
    block[16] = 1; // wide names
    for (const char* name : {"/photos/a.kvr", "/photos/b c.jpg"}) {
        for (const char* c = name; *c; ++c)
            block += std::string{*c, '\0'};
        // Each name ends with a two-byte zero, and one more after the last ends the list: 20 + 28
        // + 32 + 2 = 82 bytes.
        block += std::string(2, '\0');
    }
    block += std::string(2, '\0');
    seed("dropfiles", 0, block);
    // Takes a comment line, a localhost host, an escaped space and a URL that is not a file.
    seed("uri-list", 1, "# files\r\nfile:///photos/a.kvr\r\nfile://localhost/photos/b%20c.jpg\r\nhttp://x/y\r\n");
    // The first line names the operation, and the second path carries a percent-encoded UTF-8
    // letter.
    seed("gnome-cut", 2, "cut\nfile:///photos/a.kvr\nfile:///photos/%C3%BC.tif");
    seed("text", 4, "line one\r\nline two");
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the corpus root; anything else prints usage and returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: FuzzSeeds <corpus folder>\n");
        return 2;
    }
    // Called before any builder or settings code runs.
    InitStorageClasses();
    const std::filesystem::path root = argv[1];
    // Each folder takes the name of the target that reads its seeds.
    WritePdxbSeeds(root / "PdxbReaderFuzz");
    WriteExifSeeds(root / "ExifFuzz");
    WriteImageReaderSeeds(root / "ImageReaderFuzz");
    WriteSeeds(root / "HuffmanFuzz", HuffmanFuzzSeeds());
    WriteSeeds(root / "HuffmanM4Fuzz", HuffmanM4FuzzSeeds());
    WriteSeeds(root / "CamdataFuzz", CamdataFuzzSeeds());
    WriteAviSeeds(root / "AviHeaderFuzz");
    WriteExifItemsSeeds(root / "ExifItemsFuzz");
    WriteBmpReaderSeeds(root / "BmpReaderFuzz");
    WritePictureLoaderSeeds(root / "PictureLoaderFuzz");
    WriteSeeds(root / "CamdataDevelopFuzz", CamdataDevelopFuzzSeeds());
    WriteSettingXmlSeeds(root / "SettingXmlFuzz");
    WritePrivateProfileSeeds(root / "PrivateProfileFuzz");
    WritePresetFileSeeds(root / "PresetFileFuzz");
    WriteTextTableSeeds(root / "TextTableFuzz");
    WriteHandOverSeeds(root / "HandOverFuzz");
    WriteShellTextSeeds(root / "ShellTextFuzz");
    WriteEmbeddedImageSeeds(root / "EmbeddedImageFuzz");
    WriteClipboardSeeds(root / "ClipboardFormatsFuzz");
    return 0;
}
