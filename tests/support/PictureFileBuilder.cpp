/*
 * Writes the byte images that picture tests load: an RGB picture split into four coloured
 * quarters, a JPEG of it made by EncodeJpeg, the TIFF structure that goes into that JPEG's APP1
 * segment, and small BMP files. BuildExifStructure lays the TIFF data out front to back in
 * ExifBytes. It fills each pointer (EXIF IFD, maker note, IFD1, thumbnail) with PutU32 only once
 * the target's offset is known, so each target is appended after the entry that points to it.
 * QuarterJpeg chains the steps: picture, encoder, structure, APP1 data, then InsertSegment after
 * the JPEG's first two bytes.
 */
#include "support/PictureFileBuilder.h"

#include "support/JpegEncoder.h"

#include <algorithm>

namespace testsupport {

namespace {

constexpr uint16_t kTagExifPointer = 0x8769;
constexpr uint16_t kTagMakerNote = 0x927C;

// Gives the offset of the value-or-offset field of entry `index` in an IFD that starts at `ifd`: 2
// bytes of entry count, 12 bytes per entry, then 8 bytes of tag, type and count inside the entry.
// For example, ifd 8 and index 3 give 8 + 2 + 36 + 8 = 54.
size_t FieldOf(size_t ifd, size_t index)
{
    return ifd + 2 + 12 * index + 8;
}

// `ownOffset` is where the note will sit in the TIFF structure; it is needed because the text
// entry's offset counts from the TIFF header, not from the note.
PictureBytes MakerNote(const ExifFields& layout, uint32_t ownOffset)
{
    // Big-endian exactly when the structure's order and makerNoteSwapped differ, so setting
    // makerNoteSwapped gives the note the opposite order to the main structure.
    ExifBytes note(layout.bigEndian != layout.makerNoteSwapped, 0);
    note.Append({'T', 'A', 'L', 'V', 'O', 0, 0, 0});
    note.Append(note.U16s({1, 2}));
    // Entry 1: the mark flag; entry 2: a text whose offset counts from the TIFF header.
    const std::string model = "KT6M-TEST";
    // The text starts just past the note's fixed part: 12 bytes of signature and the two 16-bit
    // values, two 12-byte entries and the 4-byte zero link; at ownOffset 100 that is 140.
    const uint32_t textOffset = ownOffset + 12 + 2 * 12 + 4;
    note.Append(note.U16s({0x002F, 4}));
    // Type 4 with count 1 keeps the flag inside the entry itself; dereferencing markFlag means
    // callers must only build a note when it is set.
    note.Append(note.U32s({1, *layout.markFlag}));
    note.Append(note.U16s({0x0010, 2}));
    // The count includes the zero appended below; "KT6M-TEST" gives 10 bytes, too many to fit in
    // the entry, so the entry holds an offset instead.
    note.Append(note.U32s({static_cast<uint32_t>(model.size() + 1), textOffset}));
    note.Append(note.U32s({0}));
    note.Append(PictureBytes(model.begin(), model.end()));
    note.Append({0});
    return note.Bytes();
}

} // namespace

PictureBytes QuarterPicture(int width, int height)
{
    PictureBytes rgb(size_t(width) * size_t(height) * 3);
    uint8_t* out = rgb.data(); // written through a pointer: the sanitizer build calls a push_back per byte
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = QuarterColour(width, height, x, y);
            *out++ = uint8_t(c >> 16);
            *out++ = uint8_t(c >> 8);
            *out++ = uint8_t(c);
        }
    }
    return rgb;
}

uint32_t QuarterColour(int width, int height, int x, int y)
{
    // With odd sizes the middle column or row goes to the left or top half: width 5 puts x 0 to 2
    // on the left and x 3 to 4 on the right.
    const bool right = 2 * x >= width, bottom = 2 * y >= height;
    return bottom ? (right ? 0xFFFFFF : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
}

PictureBytes BuildExifStructure(const ExifFields& layout)
{
    ExifBytes b(layout.bigEndian, 0);
    b.Append(layout.bigEndian ? PictureBytes{'M', 'M'} : PictureBytes{'I', 'I'});
    b.Append(b.U16s({42}));
    b.Append(b.U32s({8}));

    std::vector<ExifRawEntry> ifd0 = {layout.make ? *layout.make : b.Ascii(0x010F, "TALVO")};
    if (layout.orientation) {
        ifd0.push_back(b.Short(0x0112, *layout.orientation));
    }
    ifd0.push_back(b.Rational(0x011A, 72, 1));
    // Remembered so the pointer's placeholder 0 can be patched once the EXIF IFD's offset is
    // known.
    const size_t pointerIndex = ifd0.size();
    ifd0.push_back(b.Long(kTagExifPointer, 0));
    ifd0.insert(ifd0.end(), layout.ifd0Extra.begin(), layout.ifd0Extra.end());
    const size_t ifd0At = b.AppendIfd(ifd0);

    std::vector<ExifRawEntry> exif = {b.Rational(0x829A, 1, 30)};
    if (layout.iso)
        exif.push_back(b.Short(0x8827, *layout.iso));
    exif.push_back(b.Undefined(0x9000, {'0', '2', '3', '0'}));
    size_t makerIndex = 0;
    PictureBytes note;
    if (layout.markFlag) {
        // The offset only changes a value inside the note, so a note built at 0 has the stored
        // note's size; the entry's offset is zeroed here and patched below once the note's place
        // is known.
        note = MakerNote(layout, 0);
        makerIndex = exif.size();
        ExifRawEntry entry = b.Undefined(kTagMakerNote, note);
        entry.offset = 0;
        exif.push_back(entry);
    }
    exif.insert(exif.end(), layout.exifExtra.begin(), layout.exifExtra.end());
    // Rounds the size up to even (25 becomes 26, 26 stays 26), so the IFD starts on a word
    // boundary as TIFF offsets require.
    b.PadTo((b.Size() + 1) & ~size_t{1});
    const size_t exifAt = b.AppendIfd(exif);
    b.PutU32(FieldOf(ifd0At, pointerIndex), static_cast<uint32_t>(exifAt));
    if (layout.markFlag) {
        // The note follows the EXIF IFD, so its offset is only known at this point, and the note
        // must be rebuilt with it.
        const uint32_t noteAt = static_cast<uint32_t>(b.Size());
        b.Append(MakerNote(layout, noteAt));
        b.PutU32(FieldOf(exifAt, makerIndex), noteAt);
    }
    if (!layout.thumbnail.empty()) {
        b.PadTo((b.Size() + 1) & ~size_t{1});
        const size_t ifd1At =
            b.AppendIfd({b.Long(0x0201, 0), b.Long(0x0202, static_cast<uint32_t>(layout.thumbnail.size()))});
        // The 4 bytes after IFD0's last entry are its next-IFD link; they are pointed at IFD1
        // here.
        b.PutU32(ifd0At + 2 + 12 * ifd0.size(), static_cast<uint32_t>(ifd1At));
        // JPEGInterchangeFormat gets the offset at which the thumbnail is appended on the next
        // line.
        b.PutU32(FieldOf(ifd1At, 0), static_cast<uint32_t>(b.Size()));
        b.Append(layout.thumbnail);
    }
    return b.Bytes();
}

PictureBytes ExifApp1Data(const PictureBytes& structure)
{
    static const uint8_t kIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
    PictureBytes data(sizeof kIdentifier + structure.size());
    std::copy(std::begin(kIdentifier), std::end(kIdentifier), data.begin());
    std::copy(structure.begin(), structure.end(), data.begin() + sizeof kIdentifier);
    return data;
}

PictureBytes InsertSegment(const PictureBytes& jpeg, uint8_t marker, const PictureBytes& data)
{
    // The length field counts its own 2 bytes but not the marker: 100 data bytes give 102, and the
    // output grows by 104.
    const size_t length = data.size() + 2;
    PictureBytes out(jpeg.size() + 2 + length);
    const uint8_t head[4] = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    // The segment goes right after the first two bytes, the JPEG's start-of-image marker.
    auto at = std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
    at = std::copy(std::begin(head), std::end(head), at);
    at = std::copy(data.begin(), data.end(), at);
    std::copy(jpeg.begin() + 2, jpeg.end(), at);
    return out;
}

PictureBytes QuarterJpeg(int width, int height, const ExifFields* layout, int quality)
{
    JpegEncodeOptions options;
    options.quality = quality;
    const PictureBytes jpeg = EncodeJpeg(QuarterPicture(width, height), width, height, 3, options);
    return layout ? InsertSegment(jpeg, 0xE1, ExifApp1Data(BuildExifStructure(*layout))) : jpeg;
}

// All fields go at fixed offsets: the 14-byte file header, then the info header from offset 14.
// Each field is little-endian through `put`, and bytes not written stay zero.
PictureBytes MakeBmp(const BmpLayout& s)
{
    PictureBytes f(14 + s.headerSize, 0);
    auto put = [&f](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            f[at + i] = uint8_t(v >> (8 * i));
        }
    };
    f[0] = 'B';
    f[1] = 'M';
    put(14, s.headerSize, 4);
    put(18, uint32_t(s.width), 4);
    put(22, uint32_t(s.height), 4);
    put(26, 1, 2);
    put(28, uint32_t(s.bitCount), 2);
    put(30, s.compression, 4);
    put(46, s.colours, 4);
    for (size_t i = 0; i < s.masks.size(); ++i) {
        // Masks go at 54 + 4i; the file grows when the header is shorter than 40 plus the masks.
        f.resize(std::max(f.size(), 14 + 40 + 4 * (i + 1)));
        put(14 + 40 + 4 * i, s.masks[i], 4);
    }
    if (s.bitCount == 8) {
        const uint32_t entries = s.colours ? s.colours : 256;
        for (uint32_t i = 0; i < entries; ++i) {
            // Palette entries are blue, green, red, reserved; i * 10 wraps past 255 from i = 26
            // onward.
            f.insert(f.end(), {uint8_t(i * 10), uint8_t(i * 10), uint8_t(i * 10), 0});
        }
    }
    // The pixel-data offset is everything written so far: headers, masks and palette.
    put(10, uint32_t(f.size()), 4);
    // A negative height marks a top-down file; the row count is its magnitude either way.
    const int rows = s.height < 0 ? -s.height : s.height;
    const int bytesPerPixel = s.bitCount >= 8 ? s.bitCount / 8 : 1;
    // Rows are padded to 4 bytes: width 3 at 8 bits gives 4 (one pad byte), and at 24 bits gives
    // 12 (three pad bytes).
    const int stride = ((s.width * s.bitCount + 31) / 32) * 4;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < stride; ++x) {
            const int pixel = x / bytesPerPixel;
            // Every byte of a pixel gets the same value; bytes past `width` pixels are the 0xAB
            // padding.
            f.push_back(pixel >= s.width ? 0xAB : s.bitCount == 8 ? uint8_t(pixel + y) : uint8_t(pixel * 10 + y));
        }
    }
    // The file size goes in last, after all pixel rows are appended.
    put(2, uint32_t(f.size()), 4);
    return f;
}

} // namespace testsupport
