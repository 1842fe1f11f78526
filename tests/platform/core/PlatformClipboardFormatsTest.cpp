// File lists and text between the program's clipboard formats and the
// desktop's, other programs' data taken as hostile, and the clipboard kept
// in memory when no window system is there.

#include "platform/core/StandaloneHost.h"
#include "platform/core/UiServices.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::core;

namespace {

// The paths hold a space, non-ASCII letters and a percent sign, so the URI escaping and UTF-8
// round trips have something to do.
const std::vector<std::u16string> kThree{u"/home/a b/x.kvr", u"/tmp/ü%ß.jpg", u"/data/c"};

// Lays out 32-bit header values in host byte order followed by the raw UTF-16 names. No terminator
// is added, so callers write their own zero units. The headers used follow the Windows DROPFILES
// layout: names' offset, point x and y, non-client flag, wide flag.
std::vector<std::uint8_t> Block(std::initializer_list<std::uint32_t> header, std::u16string names)
{
    std::vector<std::uint8_t> b(header.size() * 4 + names.size() * 2);
    std::size_t at = 0;
    for (std::uint32_t v : header) {
        std::memcpy(b.data() + at, &v, 4);
        at += 4;
    }
    std::memcpy(b.data() + at, names.data(), names.size() * 2);
    return b;
}

// Returns the first entry with that type, or null, so the tests can tell an absent format apart
// from an empty one.
const std::string* Find(const MimeBag& mime, const std::string& type)
{
    for (const auto& [name, data] : mime) {
        if (name == type)
            return &data;
    }
    return nullptr;
}

// Reads the drop effect as a 32-bit value, giving 0 when the format is absent or not exactly 4
// bytes long.
std::uint32_t Effect(const DataBag& data)
{
    std::uint32_t effect = 0;
    const auto it = data.find(DropEffectFormat());
    if (it != data.end() && it->second.size() == 4)
        std::memcpy(&effect, it->second.data(), 4);
    return effect;
}

// Also checks that the stored file list parses back; a DataBag without CF_HDROP gives an empty
// list.
std::vector<std::u16string> Paths(const DataBag& data)
{
    std::vector<std::u16string> paths;
    const auto it = data.find(CF_HDROP);
    if (it != data.end()) {
        EXPECT_TRUE(ParseDropFiles(it->second.data(), it->second.size(), paths));
    }
    return paths;
}

} // namespace

TEST(PlatformClipboardFormats, AFileListBlockHasTheTwentyByteHeaderAndWideNames)
{
    const std::vector<std::uint8_t> block = BuildDropFiles({u"/a", u"/bc"});
    const std::vector<std::uint8_t> expected = Block({20, 0, 0, 0, 1}, std::u16string(u"/a\0/bc\0\0", 8));
    // Here 5 characters plus 2 terminators plus the closing zero make 8 units, so the block is 20
    // + 16 = 36 bytes.
    EXPECT_EQ(block, expected) << "20 + 2 x (total characters + one per path + 1) bytes";
    std::vector<std::u16string> paths;
    ASSERT_TRUE(ParseDropFiles(block.data(), block.size(), paths));
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"/a", u"/bc"}));
}

TEST(PlatformClipboardFormats, MalformedBlocksGiveNoList)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Offset 400 points past the block's end, and offset 8 points inside the 20-byte header. The
    // last case never ends with two zero units.
    const Case cases[] = {
        {"shorter than its header", {20, 0, 0, 0}},
        {"names beyond the block", Block({400, 0, 0, 0, 1}, u"")},
        {"names inside the header", Block({8, 0, 0, 0, 1}, std::u16string(u"/a\0\0", 4))},
        {"no final zero", Block({20, 0, 0, 0, 1}, std::u16string(u"/a\0/b", 5))},
    };
    for (const Case& c : cases) {
        // The list starts non-empty, so a failed parse is shown to leave it alone rather than
        // clear it.
        std::vector<std::u16string> paths{u"kept"};
        EXPECT_FALSE(ParseDropFiles(c.bytes.data(), c.bytes.size(), paths)) << c.what;
        EXPECT_EQ(paths, std::vector<std::u16string>{u"kept"}) << c.what << ": the caller's list is untouched";
    }
    std::vector<std::uint8_t> odd = Block({20, 0, 0, 0, 1}, std::u16string(u"/a\0\0", 4));
    // This removes one byte from the 28-byte block, leaving 27, so the names part is an odd number
    // of bytes.
    odd.pop_back(); // the final zero unit cut in half
    std::vector<std::u16string> paths;
    EXPECT_FALSE(ParseDropFiles(odd.data(), odd.size(), paths));
}

TEST(PlatformClipboardFormats, NarrowListsAreTheFileSystemsBytes)
{
    // A wide flag of 0 means the names that follow are single bytes, appended here after a header
    // with nothing after it.
    std::vector<std::uint8_t> block = Block({20, 0, 0, 0, 0}, u"");
    for (char c : std::string("/t/\xff.jpg\0\0", 10))
        block.push_back(static_cast<std::uint8_t>(c));
    std::vector<std::u16string> paths;
    ASSERT_TRUE(ParseDropFiles(block.data(), block.size(), paths));
    // The byte 0xFF is not valid UTF-8; it comes back as U+DCFF, so the byte's value can be
    // recovered.
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"/t/\xDCFF.jpg"})) << "an undecodable byte keeps its value";
}

TEST(PlatformClipboardFormats, UriListsKeepOnlyLocalFilesThatParse)
{
    const std::string list = "# a comment\r\n"
                             "file:///home/a%20b/x.kvr\r\n"
                             "file://localhost/tmp/y.jpg\n"
                             "file:/z\n"
                             "http://example.org/a.jpg\r\n"
                             "file://otherhost/a.jpg\r\n"
                             "file:///bad%2\r\n"
                             "file:///bad%zz\r\n"
                             "file:///nul%00name\r\n"
                             "file:///q?x=1\r\n"
                             "file://\r\n"
                             "FILE:///CASE%C3%BC\r\n";
    EXPECT_EQ(ParseUriList(list), (std::vector<std::u16string>{u"/home/a b/x.kvr", u"/tmp/y.jpg", u"/z", u"/CASEü"}));
}

TEST(PlatformClipboardFormats, PathsBecomeEscapedFileUris)
{
    // Space becomes %20, a literal % becomes %25 and ü becomes its two UTF-8 bytes. The separator
    // also follows the last line.
    EXPECT_EQ(BuildUriList({u"/home/a b/x%.kvr", u"/tmp/ü"}, "\r\n"),
              "file:///home/a%20b/x%25.kvr\r\nfile:///tmp/%C3%BC\r\n");
    // The lone surrogates U+DCFF and U+DC80 go out as the bytes they carry and are read back as
    // the same units.
    EXPECT_EQ(ParseUriList(BuildUriList({u"/t/\xDCFF\xDC80"}, "\n")), (std::vector<std::u16string>{u"/t/\xDCFF\xDC80"}))
        << "names that are not UTF-8 survive the trip";
}

TEST(PlatformClipboardFormats, ACutOfThreeFilesGoesOutForFileManagersAndComesBackTheSame)
{
    DataBag cut;
    // The effect is the 32-bit value 2 (DROPEFFECT_MOVE) in little-endian bytes. It turns the
    // copied-files entry into a cut.
    cut[CF_HDROP] = BuildDropFiles(kThree);
    cut[DropEffectFormat()] = {2, 0, 0, 0};
    const MimeBag mime = ToMime(cut);
    ASSERT_TRUE(Find(mime, "text/uri-list"));
    EXPECT_EQ(*Find(mime, "text/uri-list"), BuildUriList(kThree, "\r\n"));
    ASSERT_TRUE(Find(mime, "x-special/gnome-copied-files"));
    // The file manager format puts "cut" or "copy" on the first line, followed by the URIs
    // separated by LF only.
    EXPECT_EQ(*Find(mime, "x-special/gnome-copied-files"), "cut\n" + BuildUriList(kThree, "\n"));
    const DataBag back = FromMime(mime);
    EXPECT_EQ(back.at(CF_HDROP), cut.at(CF_HDROP)) << "identical bytes";
    EXPECT_EQ(Effect(back), 2u);
}

TEST(PlatformClipboardFormats, ForeignFileListsAndTheirMarks)
{
    const std::string uris = "file:///a\r\nfile:///b\r\n";
    struct Case {
        const char* what;
        MimeBag mime;
        std::vector<std::u16string> paths;
        std::uint32_t effect; // 0: none offered
    };
    // An unknown first line such as "link" discards the whole entry, with no paths and no effect.
    // In the last case the program's own block is all zeros, so its offset of 0 falls inside the
    // header, and the list comes from the URI list instead.
    const Case cases[] = {
        {"a plain URI list", {{"text/uri-list", uris}}, {u"/a", u"/b"}, 0},
        {"a file manager's copy", {{"x-special/gnome-copied-files", "copy\nfile:///a"}}, {u"/a"}, 1},
        {"a file manager's cut", {{"x-special/gnome-copied-files", "cut\nfile:///a\nfile:///b"}}, {u"/a", u"/b"}, 2},
        {"another cut mark", {{"text/uri-list", uris}, {"application/x-kde-cutselection", "1"}}, {u"/a", u"/b"}, 2},
        {"an unknown mark", {{"x-special/gnome-copied-files", "link\nfile:///a"}}, {}, 0},
        {"only web addresses", {{"text/uri-list", "http://x/y\r\n"}}, {}, 0},
        {"our block when valid",
         {{"application/x-lumitra-dropfiles", std::string(20, '\0')}, {"text/uri-list", uris}},
         {u"/a", u"/b"},
         0},
    };
    for (const Case& c : cases) {
        const DataBag data = FromMime(c.mime);
        EXPECT_EQ(Paths(data), c.paths) << c.what;
        // FromMime adds the file-list format only when it found at least one path.
        EXPECT_EQ(data.count(CF_HDROP) != 0, !c.paths.empty()) << c.what << ": no list, no file-list format";
        EXPECT_EQ(Effect(data), c.effect) << c.what;
    }
}

TEST(PlatformClipboardFormats, TextIsUtf8OutsideAndUnicodeWithItsZeroInside)
{
    const std::u16string text = u"line one\r\nzwei ü\r\n";
    // The block is one unit longer than the text, with a closing zero; FromMime must produce this
    // same terminated block.
    std::vector<std::uint8_t> block((text.size() + 1) * 2, 0);
    std::memcpy(block.data(), text.data(), text.size() * 2);
    DataBag data;
    data[CF_UNICODETEXT] = block;
    const MimeBag mime = ToMime(data);
    ASSERT_TRUE(Find(mime, "text/plain;charset=utf-8"));
    EXPECT_EQ(*Find(mime, "text/plain;charset=utf-8"), "line one\r\nzwei \xC3\xBC\r\n") << "CR LF stays";
    EXPECT_EQ(FromMime(mime).at(CF_UNICODETEXT), block);
    // The trailing byte 0xC3 starts a two-byte sequence that never ends, so the text is invalid
    // UTF-8 and no CF_UNICODETEXT entry is made.
    EXPECT_EQ(FromMime({{"text/plain", "bad \xC3"}}).count(CF_UNICODETEXT), 0u) << "text that is not UTF-8 is left out";
}

TEST(PlatformClipboardFormats, TheClipboardWithoutAWindowSystemHoldsOneSet)
{
    // StandaloneHost keeps the clipboard in memory. It can be opened by only one holder at a time,
    // and reading needs it open.
    StandaloneHost host;
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "not open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "open once at a time";
    ASSERT_TRUE(EmptyClipboard());
    const HGLOBAL list = GlobalFromBytes(BuildDropFiles(kThree));
    EXPECT_EQ(SetClipboardData(CF_HDROP, list), list);
    // After a successful SetClipboardData the caller's handle reports size 0, so the data now
    // belongs to the clipboard.
    EXPECT_EQ(GlobalSize(list), 0u) << "the clipboard took the block";
    const HGLOBAL other = GlobalFromBytes({1, 2, 3});
    // A refused block stays with the caller, which is why it is freed right after.
    EXPECT_EQ(SetClipboardData(RegisterClipboardFormatW(u"Something Else"), other), nullptr)
        << "only the three formats";
    GlobalFree(other);
    EXPECT_EQ(SetClipboardData(CF_HDROP, nullptr), nullptr) << "no delayed rendering";
    const HGLOBAL effect = GlobalAlloc(GHND, 4);
    *static_cast<DWORD*>(GlobalLock(effect)) = DROPEFFECT_MOVE;
    GlobalUnlock(effect);
    SetClipboardData(DropEffectFormat(), effect);
    // The formats set only become visible to availability queries and later readers once the
    // clipboard is closed.
    ASSERT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    const auto drop = reinterpret_cast<HDROP>(GetClipboardData(CF_HDROP));
    ASSERT_NE(drop, nullptr);
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 3u);
    for (UINT i = 0; i < 3; ++i) {
        // The length query gives the name's length without the zero; the buffer gets 3 units of
        // slack and is then cut to the length the copy returns.
        std::u16string name(DragQueryFileW(drop, i, nullptr, 0) + 3, u'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        EXPECT_EQ(name, kThree[i]);
    }
    WCHAR small[4];
    // With room for 4 units, 3 characters and the zero are copied and 3 is returned. Index 3 is
    // past the three files and returns 0.
    EXPECT_EQ(DragQueryFileW(drop, 0, small, 4), 3u) << "cut to the buffer, with its zero";
    EXPECT_EQ(std::u16string(small), u"/ho");
    EXPECT_EQ(DragQueryFileW(drop, 3, small, 4), 0u);
    const auto effectBlock = GetClipboardData(DropEffectFormat());
    EXPECT_EQ(*static_cast<const DWORD*>(GlobalLock(effectBlock)), DROPEFFECT_MOVE);
    GlobalUnlock(effectBlock);
    CloseClipboard();

    // A two-byte block is too short to be a file list, so the count comes back as 0.
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(GlobalFromBytes({20, 0})), 0xFFFFFFFF, nullptr, 0), 0u)
        << "a block that is no file list";
    // Format names and window message names share one registration table, and names that differ
    // only in case map to the same id.
    EXPECT_EQ(RegisterClipboardFormatW(u"Preferred DropEffect"), RegisterWindowMessageW(u"preferred dropeffect"))
        << "one table with the registered messages";
}

TEST(PlatformClipboardFormats, GlobalBlocksFailOnceFreed)
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
    EXPECT_EQ(std::count(bytes, bytes + 8, 0), 8);
    // GlobalUnlock returns false once the lock count drops to zero, which is why false is expected
    // after the only lock.
    EXPECT_FALSE(GlobalUnlock(block)) << "the last unlock";
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalLock(block), nullptr);
    // GlobalFree gives null on success and hands the handle back on failure, as on this second
    // free of the same block.
    EXPECT_EQ(GlobalFree(block), block) << "a freed handle is refused";
    // A request of 2^40 bytes fails with a null handle.
    EXPECT_EQ(GlobalAlloc(GHND, std::size_t{1} << 40), nullptr);
}
