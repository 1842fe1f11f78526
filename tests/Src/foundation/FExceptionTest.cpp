/*
 * Checks the exception hierarchy and FArray's bounds checks. Each exception class in the table
 * must report its own fixed description through a reference to the FException base. An end-of-file
 * exception must be caught by each of its bases, and messages are copied verbatim, with null read
 * as empty. FArray must throw FArrayException for out-of-range reads, removes and negative
 * inserts, leaving its contents as they were. An insert past the end appends instead.
 */
#include "foundation/FArray.h"
#include "foundation/FException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Builds one callable per class so that a single table can hold them all. Because the catch takes
// FException by reference, a class whose GetDescription is not reached through the base would
// answer with the base's text.
template <typename E>
std::function<const char*()> DescriptionOf()
{
    return [] {
        try {
            throw E("m");
        } catch (const FException& e) { // every class answers through the catch-all
            return e.GetDescription();
        }
    };
}

TEST(FException, EveryClassAnswersItsDescription)
{
    struct Case {
        const char* name;
        std::function<const char*()> description;
        const char* expected;
    };
    // Most classes expect their own text. FArrayException answers with its class name, and the
    // TIFF and JPEG index-out-of-range classes expect the same text as FExceptionTIFF and
    // FExceptionJPEG.
    const std::vector<Case> cases = {
        {"FException", DescriptionOf<FException>(), "Pardex exception"},
        {"FArrayException", DescriptionOf<FArrayException>(), "FArrayException"},
        {"FExceptionIO", DescriptionOf<FExceptionIO>(), "General I/O exception"},
        {"FExceptionFileIO", DescriptionOf<FExceptionFileIO>(), "File I/O exception"},
        {"FExceptionFileRead", DescriptionOf<FExceptionFileRead>(), "File read failed"},
        {"FExceptionEOF", DescriptionOf<FExceptionEOF>(), "End-of-file"},
        {"FExceptionFileOpen", DescriptionOf<FExceptionFileOpen>(), "File open failed"},
        {"FExceptionFileNotFound", DescriptionOf<FExceptionFileNotFound>(), "File or path not found"},
        {"FExceptionFileWrite", DescriptionOf<FExceptionFileWrite>(), "File write failed"},
        {"FExceptionLaunchFailed", DescriptionOf<FExceptionLaunchFailed>(), "Application Launch Failed"},
        {"FExceptionSyncObject", DescriptionOf<FExceptionSyncObject>(), "Sync object exception"},
        {"FExceptionPixmap", DescriptionOf<FExceptionPixmap>(), "Pixmap exception"},
        {"FExceptionUnknownPixelType", DescriptionOf<FExceptionUnknownPixelType>(), "Unknown pixel type"},
        {"FExceptionBitDepthMismatch", DescriptionOf<FExceptionBitDepthMismatch>(),
         "Bit depths of the two pixel types don't match."},
        {"FExceptionPixelProc", DescriptionOf<FExceptionPixelProc>(), "Pixel processing exception"},
        {"FExceptionPpUnknownPixelType", DescriptionOf<FExceptionPpUnknownPixelType>(), "Unknown Pixel Type"},
        {"FExceptionPixelProc2", DescriptionOf<FExceptionPixelProc2>(), "Pixel processing2 exception"},
        {"FExceptionProperties", DescriptionOf<FExceptionProperties>(), "FHasProperties exception"},
        {"FExceptionConversion", DescriptionOf<FExceptionConversion>(), "FHasProperties conversion exception"},
        {"FExceptionEndOfList", DescriptionOf<FExceptionEndOfList>(), "FHasProperties end of list exception"},
        {"FExceptionTIFF", DescriptionOf<FExceptionTIFF>(), "General TIFF I/O exception"},
        {"FExceptionPixmapTooSmall", DescriptionOf<FExceptionPixmapTooSmall>(), "Pixmap too small"},
        {"FExceptionThumbTooBig", DescriptionOf<FExceptionThumbTooBig>(), "Thumbnail too big for Photoshop tag"},
        {"FExceptionWriteUninitialized", DescriptionOf<FExceptionWriteUninitialized>(),
         "SetDimensions() must be called before WriteLine()."},
        {"FExceptionJPEG", DescriptionOf<FExceptionJPEG>(), "General JPEG I/O exception"},
        {"FExceptionJPEGWriteUninitialized", DescriptionOf<FExceptionJPEGWriteUninitialized>(),
         "SetDimensions() must be called before WriteLine()."},
        {"FExceptionJPEGOutOfOrderOperation", DescriptionOf<FExceptionJPEGOutOfOrderOperation>(),
         "Operations on JPEG writer must be executed in a specified order."},
        {"FExceptionJPEGPixmapTooSmall", DescriptionOf<FExceptionJPEGPixmapTooSmall>(), "Pixmap too small."},
        {"FExceptionPdxbReader", DescriptionOf<FExceptionPdxbReader>(), "General Pdxb Reader I/O exception"},
        {"FExceptionNotAPdxb", DescriptionOf<FExceptionNotAPdxb>(), "This file is not a pdxb"},
        {"FExceptionPdxbIncompatible", DescriptionOf<FExceptionPdxbIncompatible>(), "Incompatible pdxb version"},
        {"FExceptionIndexOutOfRange", DescriptionOf<FExceptionIndexOutOfRange>(), "Index out of range"},
        {"FExceptionPdxbWriter", DescriptionOf<FExceptionPdxbWriter>(), "General Pdxb Writer I/O exception"},
        {"FExceptionPardexTag", DescriptionOf<FExceptionPardexTag>(), "PardexTag exception"},
        {"FExceptionPTUnknownTag", DescriptionOf<FExceptionPTUnknownTag>(), "Unknown PardexTag"},
        {"FExceptionHuffman", DescriptionOf<FExceptionHuffman>(), "Huffman coding exception"},
        {"FExceptionTIFFIndexOutOfRange", DescriptionOf<FExceptionTIFFIndexOutOfRange>(), "General TIFF I/O exception"},
        {"FExceptionJPEGIndexOutOfRange", DescriptionOf<FExceptionJPEGIndexOutOfRange>(), "General JPEG I/O exception"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.description(), c.expected) << c.name;
}

TEST(FException, EofIsCaughtByEveryBaseWithItsOwnDescription)
{
    int caught = 0;
    auto expectEof = [&caught](const FException& e) {
        EXPECT_STREQ(e.GetDescription(), "End-of-file");
        EXPECT_STREQ(e.GetMessage(), "FIFile::ReadExact");
        ++caught;
    };
    // The same exception is thrown four times and caught at each level of its chain: FileRead,
    // FileIO, IO and FException. Its description stays "End-of-file" at every level, not the text
    // of the catching type.
    try {
        throw FExceptionEOF("FIFile::ReadExact");
    } catch (const FExceptionFileRead& e) {
        expectEof(e);
    }
    try {
        throw FExceptionEOF("FIFile::ReadExact");
    } catch (const FExceptionFileIO& e) {
        expectEof(e);
    }
    try {
        throw FExceptionEOF("FIFile::ReadExact");
    } catch (const FExceptionIO& e) {
        expectEof(e);
    }
    try {
        throw FExceptionEOF("FIFile::ReadExact");
    } catch (const FException& e) {
        expectEof(e);
    }
    EXPECT_EQ(caught, 4);

    // Sibling branches do not catch each other.
    EXPECT_THROW(
        {
            try {
                // The TIFF handler must let this pass, so it leaves the block, where EXPECT_THROW
                // catches it as its FExceptionPdxbReader base.
                throw FExceptionNotAPdxb("x");
            } catch (const FExceptionTIFF&) {
                ADD_FAILURE() << "a raw-reader exception was caught as a TIFF exception";
            }
        },
        FExceptionPdxbReader);
}

TEST(FException, MessageIsKeptVerbatim)
{
    // Default, empty and null messages all read back as the empty string, not null.
    EXPECT_STREQ(FException().GetMessage(), "");
    EXPECT_STREQ(FException("").GetMessage(), "");
    EXPECT_STREQ(FException(nullptr).GetMessage(), "");
    // Format specifiers come back unchanged, so the message is stored as plain text and not run
    // through a formatter.
    EXPECT_STREQ(FExceptionHuffman("100%s %d %n").GetMessage(), "100%s %d %n");

    // The copy made when throwing owns its own text.
    std::string text = "FImage::GetBytesPerPixel()";
    try {
        // The source string is overwritten before the throw. The caught message still reads the
        // original, so the constructor copied the text instead of keeping the pointer.
        FExceptionUnknownPixelType original(text.c_str());
        text.assign(text.size(), 'x');
        throw original;
    } catch (const FException& e) {
        EXPECT_STREQ(e.GetMessage(), "FImage::GetBytesPerPixel()");
        EXPECT_STREQ(e.GetDescription(), "Unknown pixel type");
    }
}

// Fails the test if access returns normally. Any exception other than FArrayException passes on to
// gtest, which also fails it.
void ExpectIndexError(const std::function<void()>& access)
{
    try {
        access();
        ADD_FAILURE() << "no exception";
    } catch (const FArrayException& e) {
        EXPECT_STREQ(e.GetMessage(), "Index out of range.");
        EXPECT_STREQ(e.GetDescription(), "FArrayException");
    }
}

TEST(FArray, OutOfRangeAccessThrowsAndTouchesNothing)
{
    FArray<FString> empty;
    // The discarded reads still run operator[] for its bounds check; both reading and removing on
    // an empty array must throw.
    ExpectIndexError([&] { empty[0]; });
    ExpectIndexError([&] { empty.RemoveAt(0); });

    FArray<int> a;
    a.Append(10);
    a.Append(20);
    ExpectIndexError([&] { a[2]; });
    ExpectIndexError([&] { a[-1]; });
    ExpectIndexError([&] { a.RemoveAt(2); });
    // A negative insert index throws, unlike an index past the end, which appends.
    ExpectIndexError([&] { a.InsertAt(-1, 5); });
    const FArray<int>& constView = a;
    ExpectIndexError([&] { constView[2]; });
    // After the failed accesses, the count and both elements are unchanged.
    ASSERT_EQ(a.GetCount(), 2);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[1], 20);
}

TEST(FArray, InsertRemoveAndAppendAll)
{
    FArray<FString> a;
    a.Append(u"a");
    a.Append(u"c");
    // With two elements, index 5 lies past the end and acts as an append, giving a, c, d.
    // Inserting at 1 then gives a, b, c, d.
    a.InsertAt(5, FString(u"d")); // beyond the end appends
    a.InsertAt(1, FString(u"b"));
    ASSERT_EQ(a.GetCount(), 4);
    EXPECT_TRUE(a[0] == u"a");
    EXPECT_TRUE(a[1] == u"b");
    EXPECT_TRUE(a[2] == u"c");
    EXPECT_TRUE(a[3] == u"d");

    a.RemoveAt(0);
    // After RemoveAt(0) the array is b, c, d. Appending it to itself must copy only the three
    // elements present at the start, giving six rather than looping on the growing array.
    a.AppendAll(a); // appending an array to itself doubles it once
    std::u16string joined;
    for (const FString& s : a)
        joined += s.GetText();
    EXPECT_EQ(joined, u"bcdbcd");

    a.RemoveAll();
    EXPECT_EQ(a.GetCount(), 0);
}

} // namespace
