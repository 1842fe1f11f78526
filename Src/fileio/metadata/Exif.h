#pragma once
// The EXIF block of developed and imported pictures.
//
// BuildExif turns a property tree into the EXIF IFD with its value area and the
// camera maker note (always little-endian); ParseExif turns the EXIF IFDs of a
// JPEG or TIFF file (either byte order) back into properties. The data handed
// to ParseExif are hostile: every entry, offset and count is checked against
// the bytes actually handed over, sub-IFD cycles are cut, and malformed data
// only stop or skip the parse (with a diagnostic), never throw.
//
// Time properties hold seconds since 1970 as decimal text, with EXIF dates read
// as if they were UTC, so a camera's wall-clock time survives a round trip in
// any time zone.

// The IFD plumbing comes with this header: the TIFF and JPEG codecs and the
// toolkit's EXIF records walk IFDs with it.
#include "fileio/metadata/ExifIfd.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

class FPropTree;

// The EXIF IFD that BuildExif writes: 26 entries, then its value area.
constexpr uint32_t kExifEntryCount = 26;
constexpr uint32_t kExifIfdBytes = 2 + kExifEntryCount * 12 + 4;
constexpr uint32_t kExifValueAreaBytes = 941;
constexpr uint32_t kExifBlockBytes = kExifIfdBytes + kExifValueAreaBytes;

// Writes the EXIF IFD at byte index of the buffer, its value area right behind
// it; every stored offset counts from the buffer's start. Returns the length
// from the buffer's start to the end of the value area (index + kExifBlockBytes).
// Bytes the block does not use keep the caller's fill. Throws FException when
// the block does not fit the buffer.
uint32_t BuildExif(uint8_t* pBuffer, size_t bufferSize, uint32_t index, const FPropTree& tree, int32_t columns,
                   int32_t rows);

// Parses the IFD at ifdPosition of the handed bytes [pData, pData + length).
// Offsets inside the block count from the block's base, which lies at
// basePosition relative to pData: a JPEG APP1 hands its marker data with the
// base at 6; a TIFF file hands the bytes read from the EXIF IFD's file offset P
// on, with the base (the file start) at -P. Returns true when the whole IFD was
// read, false when it stopped early; properties added so far stay.
bool ParseExif(const uint8_t* pData, size_t length, size_t ifdPosition, int64_t basePosition, bool bBigEndian,
               FPropTree& tree);

// "YYYY:MM:DD hh:mm:ss" read as UTC into seconds since 1970; 0 for a text with
// fewer than six numbers, a year after 2105 or a time before 1970.
uint32_t ExifTextToSeconds(const char* text);
// Seconds since 1970 (unsigned, so up to 2106) to calendar fields, in UTC or the
// local zone. A failed conversion falls back to 2000-01-01 12:00:00 UTC; if
// that fails too, throws FException "bad time".
void ExifSecondsToTime(uint32_t seconds, bool bLocal, std::tm& out);
// "%04d:%02d:%02d %02d:%02d:%02d": 19 characters.
std::string ExifTimeToText(const std::tm& time);
std::string ExifSecondsToText(uint32_t seconds, bool bLocal);
// The current local time as EXIF text.
std::string ExifCurrentTimeText();

// The whole APP1 data of a JPEG file (identifier, TIFF header, IFD0, optional
// thumbnail IFD1, the EXIF IFD of BuildExif), at most kExifApp1MaxBytes long:
// when the block would not fit one marker the thumbnail is left out, and if it
// still does not fit, the Make, Model and Software texts are cut.
constexpr size_t kExifApp1MaxBytes = 65533;
std::vector<uint8_t> BuildExifApp1Block(const FPropTree& tree, int32_t columns, int32_t rows,
                                        const std::vector<uint8_t>& thumbnailJpeg, bool bExifIdentifier);
