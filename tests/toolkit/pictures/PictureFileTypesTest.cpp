/*
 * Checks the mapping from file names to type numbers, which of those types count as still
 * pictures, and encoder lookup by format name. Types come from the last extension, compared
 * without regard to case. Unknown or missing extensions give -1.
 */
#include "toolkit/pictures/CET_GDIPlus.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureFileTypesTest, TypeByTheLastExtensionIgnoringCase)
{
    const struct {
        const char16_t* path;
        int type;
    } cases[] = {
        {u"/p/a.JpEg", 0}, {u"/p/a.jpg", 0},     {u"/p/a.JFIF", 0}, {u"/p/a.tif", 1},  {u"/p/a.TIFF", 1},
        {u"/p/a.png", 3},  {u"/p/a.bmp", 4},     {u"/p/a.gif", 5},  {u"/p/a.kvr", 6},  {u"/p/a.avi", 7},
        {u"/p/a.mpeg", 8}, {u"/p/a.MPG", 8},     {u"/p/a.wmv", 9},  {u"/p/a.mp4", 10}, {u"/p/noext", -1},
        {u"/p/a.jp2", -1}, {u"/p/a.tar.gz", -1}, {u"/p/a.jpe", -1}, {u"/p.jpg/x", -1}, {u"", -1},
    };
    for (const auto& c : cases) {
        // Only the listed extensions map to a type, so jpe and jp2 give -1. For a.tar.gz only gz
        // is looked at. No extension here maps to type 2.
        EXPECT_EQ(GetFileType(FString(c.path)), c.type) << FString(c.path).GetAscii();
    }
    // A dot in a folder name counts when the file name has none.
    EXPECT_EQ(GetFileExtension(FString(u"/a.b/c")), u"b/c");
    EXPECT_EQ(GetFileExtension(FString(u"/a/c")).GetLength(), 0);
}

TEST(PictureFileTypesTest, StillTypes)
{
    const bool still[] = {true, true, true, false, true, true, true, false, false, false, false};
    // Types 0, 1, 2, 4, 5 and 6 are still, while 3 and 7 to 10 are not. Any type outside the
    // table, such as -1, is not still.
    for (int type = 0; type <= 10; ++type) {
        EXPECT_EQ(IsStillFileType(type), still[type]) << type;
    }
    EXPECT_FALSE(IsStillFileType(-1));
}

TEST(PictureFileTypesTest, EncodersAreFoundByTheirExactFormatName)
{
    const CET_GDIPlus codecs;
    // Exactly five encoders are listed, one for each name checked below.
    EXPECT_EQ(codecs.m_nEncoders, 5u);
    for (const char16_t* name : {u"JPEG", u"TIFF", u"PNG", u"BMP", u"GIF"}) {
        const CET_ImageCodecInfo* encoder = codecs.GetEncoderClsid(name);
        ASSERT_TRUE(encoder);
        EXPECT_EQ(FString(encoder->FormatDescription), name);
    }
    // Names must match exactly, so lower case or another spelling of the same format finds
    // nothing, and a null name finds nothing either.
    EXPECT_EQ(codecs.GetEncoderClsid(u"jpeg"), nullptr);
    EXPECT_EQ(codecs.GetEncoderClsid(u"JPG"), nullptr);
    EXPECT_EQ(codecs.GetEncoderClsid(nullptr), nullptr);
}

} // namespace
