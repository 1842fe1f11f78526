// The shooting information of files as the browser shows it: a raw file's
// texts and stored settings, JPEG files with and without the mark entry, TIFF
// files by their EXIF pointer, files without information, marking through the
// managers and in place, and the cache of records.

#include "shell/facade/CTLM_Exif.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FPath.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CTLM_Exif_Manager.h"
#include "support/BuildTree.h"
#include "support/PictureFileBuilder.h"
#include "support/SyntheticCamera.h"
#include "support/TempFileTest.h"
#include "support/TestSupport.h"
#include "toolkit/pictures/CET_GDIPlus.h"
#include "toolkit/pictures/PictureFiles.h"
#include "toolkit/records/CET_ExifData.h"
#include "FacadeFileTestSupport.h"
#include "FacadeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The value field of IFD0's entry with the tag in a little-endian TIFF; 0 when none.
size_t Ifd0ValueAt(const std::string& tiff, uint16_t tag)
{
    // Reads two bytes at the offset as a little-endian 16-bit value, low byte first: bytes 0x69
    // then 0x87 give 0x8769.
    const auto u16 = [&](size_t at) { return uint16_t(uint8_t(tiff[at]) | uint8_t(tiff[at + 1]) << 8); };
    // Joins two 16-bit reads, the one at the lower offset being the low half, so the file's first
    // four bytes in order give a little-endian 32-bit value.
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // Only a little-endian file ("II") with at least the 8-byte header is searched. Anything else
    // gives 0, which can never be a value field because the header fills offset 0.
    if (tiff.size() < 8 || tiff.compare(0, 2, "II") != 0)
        return 0;
    // Header bytes 4 to 7 hold the offset of IFD0.
    const size_t ifd = u32(4);
    // IFD0 starts with a 2-byte entry count, then 12-byte entries of tag, type, count and value.
    // Entry i starts at ifd + 2 + 12 * i and its value field lies 8 bytes further in. With IFD0 at
    // 8, entry 1 starts at 22 and its value at 30.
    for (size_t i = 0, count = u16(ifd); i < count; ++i)
        if (u16(ifd + 2 + 12 * i) == tag)
            return ifd + 2 + 12 * i + 8;
    // No entry carries the tag.
    return 0;
}

// Writes the value little-endian, low byte first, over four bytes that already exist. The string
// is not grown, so at + 4 must not pass its size.
void PutU32At(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

// The synthetic raw shot is made once for the whole suite. Each test starts with an empty image
// cache and must end with the engine lock free.
class ShootingInformationTest : public SyntheticShotTest {
protected:
    // SetUpShot also sets up the temporary folder and the colour profile path before it makes the
    // shot.
    static void SetUpTestSuite() { SetUpShot(); }
    static void TearDownTestSuite() { SyntheticShotTest::TearDownTestSuite(); }
    // Records are then read from the files and not from results an earlier test left in the cache.
    void SetUp() override { EmptyTheCache(); }
    // The check runs on another thread, so a lock this thread still holds shows as taken.
    void TearDown() override { EXPECT_TRUE(EngineLockIsFree()); }

    // Writes the bytes into the test's folder and returns the path in the native form the records
    // take.
    FString Write(const std::string& name, const std::string& bytes) const
    {
        WriteFileBytes(PathOf(name), bytes);
        return Native(name);
    }
    FString Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Gives the native form of a file's path in the test folder without writing the file.
    FString Native(const std::string& name) const { return PathFromNative(PathOf(name).string()); }
    // The file is a byte-for-byte copy of the suite's synthetic raw shot.
    FString WriteRaw(const std::string& name) const { return Write(name, s_Shot->file.bytes); }

    // A JPEG of the camera's kind: Make, the EXIF IFD with ISO 200, the mark entry when given.
    FString WriteJpeg(const std::string& name, std::optional<uint32_t> mark, std::optional<uint16_t> orientation) const
    {
        ExifFields fields;
        fields.markFlag = mark;
        fields.orientation = orientation;
        // A 32 by 24 picture; a field left as nullopt leaves its entry out of the EXIF block.
        return Write(name, QuarterJpeg(32, 24, &fields));
    }
    // An uncompressed TIFF written by the toolkit with the items of such a JPEG.
    std::string TiffBytes() const
    {
        // The source JPEG carries a set mark and orientation 1, so the TIFF made from it carries
        // both.
        const FString jpeg = WriteJpeg("source.jpg", 1u, 1);
        CET_ExifData items;
        BITMAPINFO header{};
        CET_PictLoadRequest request;
        request.path = jpeg;
        request.header = &header;
        request.exif = &items;
        // The loaded rows are freed with DeleteDibBits when the helper returns, even after a
        // failed expectation.
        std::unique_ptr<BYTE, void (*)(BYTE*)> bits(LoadPictBits(request), DeleteDibBits);
        const CET_GDIPlus codecs;
        // The toolkit returns 1 when the TIFF was written. The EXIF items loaded with the rows are
        // passed along, so the TIFF carries them.
        EXPECT_EQ(
            SaveDibAsImageFile(Native("made.tif"), &header, bits.get(), 1, &codecs, 0, FString(), &items, FString()),
            1);
        // The TIFF's bytes, read back for the tests to patch.
        return ReadFileBytes(PathOf("made.tif"));
    }

    // Its constructor installs it as the application state and its destructor removes it again, so
    // the state lasts exactly as long as each test.
    RecordingApplicationState m_State;
};

} // namespace

TEST_F(ShootingInformationTest, ARawFilesTextsAndStoredSettings)
{
    const FString path = WriteRaw("shot.kvr");
    {
        // The engine lock is held only while the handle is open. The scope gives it back before
        // the record is read, as TearDown requires.
        KVREngineLockScope lock;
        CKVR_ImageHandle* handle = KVR_OpenHandle(path.GetText());
        // Stores an exposure of -0.456 so that GetFilterData has a stored setting to read back.
        KVR_SetExposure(handle, -0.456);
        // Writes the properties into the file itself; 1 means they were written.
        ASSERT_EQ(KVR_WriteProperties(handle), 1);
        KVR_CloseHandle(handle);
    }
    const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(path);
    ASSERT_TRUE(record->HasEntry());
    EXPECT_EQ(record->GetPath(), path);
    EXPECT_TRUE(record->CanMark());
    EXPECT_TRUE(record->HasOrientationTag());
    EXPECT_FALSE(record->IsMarked());
    EXPECT_EQ(record->GetCameraModel(), FString(u"TALVO KT9"));
    EXPECT_EQ(record->GetIso(), FString(u"100"));
    EXPECT_EQ(record->GetAperture(), FString(u"5.6"));
    EXPECT_EQ(record->GetWBDesc(), FString(u"Daylight"));
    EXPECT_EQ(record->GetCMDesc(), FString(u"Standard"));
    EXPECT_EQ(record->GetSerialNumber(), FString(u"00130013"));
    // A text the file lacks reads as a single space, not as an empty string. The AVI and TIFF
    // cases below rely on the same rule.
    EXPECT_EQ(record->GetQuality(), FString(u" ")) << "a text the file does not carry";
    EXPECT_GT(record->GetShutter().GetLength(), 1);
    EXPECT_GT(record->GetDate().GetLength(), 1);
    EXPECT_EQ(record->GetImageWidth(), int(s_Shot->truth.outputColumns));
    EXPECT_EQ(record->GetImageHeight(), int(s_Shot->truth.outputRows));
    EXPECT_EQ(record->GetRotation(), 0);

    CKVR_FilterData settings;
    // Set beforehand so that the check below can show GetFilterData leaves this field alone.
    settings.m_nChromaNoise = 3;
    ASSERT_TRUE(record->GetFilterData(&settings));
    // -0.456 × 100 = -45.6, which rounds to -46.
    EXPECT_EQ(settings.m_nExposure, -46) << "-0.456 read back to the nearest hundredth";
    EXPECT_EQ(settings.m_nContrast, 0) << "a raw file without a stored value develops with 0";
    EXPECT_EQ(settings.m_nCyan, 0);
    EXPECT_EQ(settings.m_nWhiteBalance, -1);
    EXPECT_EQ(settings.m_nColorMode, -1);
    EXPECT_EQ(settings.m_nChromaNoise, 3) << "the noise fields are not touched";
    EXPECT_GT(settings.m_strName.GetLength(), 0);
}

TEST_F(ShootingInformationTest, AJpegCanBeMarkedOnlyWithItsMarkEntry)
{
    struct Case {
        const char* name;
        std::optional<uint32_t> mark;
        std::optional<uint16_t> orientation;
        bool canMark, marked, orientationTag;
    };
    // Only the presence of the mark entry decides CanMark. The orientation tag is independent of
    // it, so the second case has a mark entry and no orientation tag.
    const Case cases[] = {
        {"with a set mark", 1u, 6, true, true, true},
        {"with a cleared mark", 0u, std::nullopt, true, false, false},
        {"without the mark entry", std::nullopt, 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FString path = WriteJpeg("photo.jpg", c.mark, c.orientation);
        const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(path);
        ASSERT_TRUE(record->HasEntry());
        EXPECT_EQ(record->CanMark(), c.canMark);
        EXPECT_EQ(record->IsMarked(), c.marked);
        EXPECT_EQ(record->HasOrientationTag(), c.orientationTag);
        EXPECT_EQ(record->GetIso(), FString(u"200"));
        // A file without the mark entry cannot be marked, so there is nothing to toggle.
        if (!c.canMark)
            continue;
        // Sets the mark to the opposite of the file's value, so each case changes the file
        // whatever it started with.
        ASSERT_TRUE(record->SetMarked(!c.marked));
        EXPECT_EQ(record->IsMarked(), !c.marked);
        // A new record reads the file again and shows the change that SetMarked wrote.
        EXPECT_EQ(CTLM_Exif::Create(path)->IsMarked(), !c.marked) << "the file itself changed";
    }

    // A locked file keeps its mark, and so does its record.
    const FString locked = WriteJpeg("locked.jpg", 1u, std::nullopt);
    // Taking away the owner's write permission makes the file read-only, and the record reports it
    // as locked.
    std::filesystem::permissions(PathOf("locked.jpg"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(locked);
    EXPECT_TRUE(record->IsLocked());
    // Marking fails on the locked file, and the record does not take the new value either.
    EXPECT_FALSE(record->SetMarked(false));
    EXPECT_TRUE(record->IsMarked());
}

// The EXIF blocks of an image editor and of cameras, in front of a plain JPEG:
// counts the EXIF rules do not give, the first IFD far into the block (a
// camera that stores its own data in front of it), and the EXIF block behind
// an XMP packet's APP1.
TEST_F(ShootingInformationTest, EditorsAndCamerasJpegsShowTheirShootingInformation)
{
    // The identifier text of an XMP packet's APP1, used here as the whole payload of a second APP1
    // segment.
    const std::string xmpText = "http://ns.adobe.com/xap/1.0/";
    const std::vector<uint8_t> xmp(xmpText.begin(), xmpText.end());
    // Each file is made in both byte orders, since the EXIF block can be little- or big-endian.
    for (const bool bigEndian : {false, true}) {
        const std::vector<uint8_t> near = EditorResavedExifApp1(bigEndian);
        // 29448 sets how far into the block the first IFD starts.
        const std::vector<uint8_t> far = EditorResavedExifApp1(bigEndian, 29448);
        // 0xE1 is the APP1 marker. In the third file the XMP segment is inserted after the EXIF
        // one, which puts the EXIF block behind the XMP packet.
        const std::pair<const char*, std::vector<uint8_t>> files[] = {
            {"editor", InsertSegment(QuarterJpeg(32, 24), 0xE1, near)},
            {"first IFD at 29448", InsertSegment(QuarterJpeg(32, 24), 0xE1, far)},
            {"behind an XMP packet", InsertSegment(InsertSegment(QuarterJpeg(32, 24), 0xE1, near), 0xE1, xmp)},
        };
        for (const auto& [name, jpeg] : files) {
            SCOPED_TRACE(testing::Message() << name << (bigEndian ? ", big-endian" : ", little-endian"));
            // The byte order goes into the file name, so no case overwrites another's file while
            // its record is read.
            const std::string file = std::string(name) + (bigEndian ? " MM.jpg" : " II.jpg");
            const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(Write(file, jpeg));
            ASSERT_TRUE(record->HasEntry());
            EXPECT_EQ(record->GetCameraModel(), FString(u"TALVO KT5R"));
            EXPECT_EQ(record->GetShutter(), FString(u"1/250"));
            EXPECT_EQ(record->GetAperture(), FString(u"5.6"));
            EXPECT_EQ(record->GetIso(), FString(u"400"));
            EXPECT_EQ(record->GetFocalLength(), FString(u"50 mm"));
            EXPECT_EQ(record->GetImageWidth(), 1600);
            EXPECT_NE(record->GetCaptureTime(), 0u);
        }
    }
}

// A JPEG's record taken from the read of it that the browser's loader has in
// hand is the record read apart through the managers, for cameras' and
// editors' files, marked or not, turned or not, locked or not, and for a file
// without EXIF items (an empty record).
TEST_F(ShootingInformationTest, AJpegsRecordFromTheReadInHandIsTheRecordReadApart)
{
    const std::string xmpText = "http://ns.adobe.com/xap/1.0/";
    const std::vector<uint8_t> xmp(xmpText.begin(), xmpText.end());
    // A big-endian editor block whose first IFD lies far in, placed behind an XMP packet.
    const std::vector<uint8_t> editor = EditorResavedExifApp1(true, 29448);
    const FString files[] = {
        WriteJpeg("marked turned.jpg", 1u, 6),
        WriteJpeg("unmarked.jpg", 0u, std::nullopt),
        WriteJpeg("no mark entry.jpg", std::nullopt, 1),
        Write("editor MM.jpg", InsertSegment(InsertSegment(QuarterJpeg(32, 24), 0xE1, editor), 0xE1, xmp)),
        Write("no items.jpg", QuarterJpeg(32, 24)),
        WriteJpeg("locked.jpg", 1u, 1),
    };
    // Locks one file so that IsLocked is compared as well.
    std::filesystem::permissions(PathOf("locked.jpg"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // Every text getter goes into one list, so a single comparison covers the whole record and
    // reports each difference.
    const auto texts = [](const CTLM_Exif& r) {
        return std::vector<FString>{r.GetPath(),         r.GetDate(),         r.GetTime(),        r.GetAperture(),
                                    r.GetShutter(),      r.GetIso(),          r.GetResolution(),  r.GetFocalLength(),
                                    r.GetProgramMode(),  r.GetWBDesc(),       r.GetCameraModel(), r.GetExposureComp(),
                                    r.GetMeteringMode(), r.GetSerialNumber(), r.GetUniqueId(),    r.GetExifDate()};
    };
    // Flags, sizes and times are widened to long long so that they fit in one comparable list.
    const auto numbers = [](const CTLM_Exif& r) {
        return std::vector<long long>{r.HasEntry(),          r.IsMarked(),      r.IsLocked(),       r.CanMark(),
                                      r.HasOrientationTag(), r.GetImageWidth(), r.GetImageHeight(), r.GetRotation(),
                                      r.GetCaptureTime(),    r.GetColorSpace()};
    };
    for (const FString& path : files) {
        SCOPED_TRACE(Utf8FromWide(path));
        const std::unique_ptr<CTLM_Exif> apart = CTLM_Exif::Create(path);
        // The read the browser's loader has in hand.
        const PictureFileRead read(path);
        // Builds the record from that read instead of opening the file again.
        const std::unique_ptr<CTLM_Exif> inHand = CTLM_Exif::CreateFrom(path, read);
        EXPECT_EQ(texts(*inHand), texts(*apart));
        EXPECT_EQ(numbers(*inHand), numbers(*apart));
    }
    // Gives the owner write permission on the locked file back once the comparison is done.
    std::filesystem::permissions(PathOf("locked.jpg"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_F(ShootingInformationTest, ATiffIsReadByItsExifPointer)
{
    std::string good = TiffBytes();
    // 0x8769 is the EXIF IFD pointer tag; its value field holds the EXIF block's offset.
    const size_t pointerAt = Ifd0ValueAt(good, 0x8769);
    ASSERT_NE(pointerAt, 0u);
    std::string badPointer = good;
    // Points the EXIF block 100 bytes past the end of the file.
    PutU32At(badPointer, pointerAt, uint32_t(good.size() + 100));
    // Make still comes from IFD0 and keeps the trailing spaces stored there.
    EXPECT_EQ(CTLM_Exif::Create(Write("bad.tif", badPointer))->GetCameraModel(), FString(u"TALVO  "))
        << "what IFD0 holds is still read";

    // Structures of IFD0 alone whose EXIF version can be read there.
    const auto versionInIfd0 = [](uint16_t compression) {
        ExifFields fields;
        ExifBytes b(false);
        fields.ifd0Extra = {b.Short(259, compression), b.Undefined(0x9000, {'0', '2', '3', '0'})};
        return BuildExifStructure(fields);
    };
    std::vector<uint8_t> unsound = versionInIfd0(1);
    std::string unsoundBytes(unsound.begin(), unsound.end());
    // Points the EXIF block exactly at the end of the structure, so no EXIF IFD can be read there.
    PutU32At(unsoundBytes, Ifd0ValueAt(unsoundBytes, 0x8769), uint32_t(unsound.size()));
    const std::vector<uint8_t> compressed = versionInIfd0(5);
    const std::vector<uint8_t> sound = versionInIfd0(1);

    struct Case {
        const char* name;
        std::string bytes;
        bool loaded;
        const char16_t* iso; // as the managers read it
    };
    // A record that did not load has an empty ISO. One that loaded without an ISO reads " ".
    const Case cases[] = {
        {"an uncompressed TIFF", good, true, u"200"},
        {"an EXIF pointer beyond the end (no EXIF version can be read)", badPointer, true, u" "},
        {"an EXIF version and a pointer to the end", unsoundBytes, false, u""},
        {"an EXIF version and compressed rows", std::string(compressed.begin(), compressed.end()), false, u""},
        {"an EXIF version and a sound pointer", std::string(sound.begin(), sound.end()), true, u" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FString path = Write("picture.tif", c.bytes);
        // Every case writes the same path, so the cache is emptied to keep an earlier case's
        // record out.
        EmptyTheCache();
        const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(path);
        EXPECT_EQ(record->HasEntry(), c.loaded);
        EXPECT_EQ(record->GetPath().GetLength() > 0, c.loaded);
        // A record that did not load must never be markable.
        EXPECT_FALSE(record->CanMark() && !c.loaded);
        EXPECT_EQ(record->GetIso(), FString(c.iso));
    }
}

TEST_F(ShootingInformationTest, FilesWithoutShootingInformationGiveEmptyRecords)
{
    const PictureBytes bmp = MakeBmp({});
    const std::pair<const char*, std::string> files[] = {
        {"picture.bmp", std::string(bmp.begin(), bmp.end())},
        {"picture.png", "\x89PNG\r\n\x1a\n but no more of it"},
        {"movie.mp4", std::string(64, '\0')},
        {"missing.jpg", ""},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // missing.jpg is never written, so its record is made for a file that does not exist.
        const FString path = std::string(name) == "missing.jpg" ? Native(name) : Write(name, bytes);
        const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(path);
        EXPECT_FALSE(record->HasEntry());
        EXPECT_EQ(record->GetPath().GetLength(), 0);
        EXPECT_EQ(record->GetCameraModel().GetLength(), 0);
        // -1 is the colour space of an empty record.
        EXPECT_EQ(record->GetColorSpace(), -1);
        EXPECT_EQ(record->GetImageWidth(), 0);
        EXPECT_EQ(record->GetRotation(), 0);
        EXPECT_FALSE(record->CanMark());
        EXPECT_FALSE(record->HasOrientationTag());
        CKVR_FilterData settings;
        EXPECT_FALSE(record->GetFilterData(&settings));
        EXPECT_FALSE(record->SetMarked(true));
        EXPECT_FALSE(record->SetLocked(true));
    }

    // An AVI movie is read through the managers, which know nothing of it.
    const FString movie = Write("movie.avi", std::string("RIFF\x10\0\0\0AVI LIST", 16));
    const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(movie);
    ASSERT_TRUE(record->HasEntry());
    // The managers give a record with every text blank (" ").
    EXPECT_EQ(record->GetCameraModel(), FString(u" "));
    EXPECT_EQ(record->GetIso(), FString(u" "));
    EXPECT_FALSE(record->CanMark());
    EXPECT_FALSE(record->HasOrientationTag());
    CKVR_FilterData settings;
    ASSERT_TRUE(record->GetFilterData(&settings));
    // A file that stores no settings reads back kKVRUnsetValue in its setting fields, not 0.
    EXPECT_EQ(settings.m_nExposure, kKVRUnsetValue) << "a file that stores no settings";
    EXPECT_EQ(settings.m_nCyan, kKVRUnsetValue);
}

TEST_F(ShootingInformationTest, ARawFileIsMarkedThroughTheManagers)
{
    const FString path = WriteRaw("shot.kvr");
    const FString locked = WriteRaw("locked.kvr");
    std::filesystem::permissions(PathOf("locked.kvr"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    for (const FString& file : {path, locked}) {
        SCOPED_TRACE(file.GetAscii());
        const std::unique_ptr<CTLM_Exif> record = CTLM_Exif::Create(file);
        // Through the managers even the locked raw file can be marked.
        ASSERT_TRUE(record->SetMarked(true));
        EXPECT_TRUE(record->IsMarked());
        // Reads the mark back through a handle, straight from the file's properties.
        EXPECT_EQ(FileProperty(file, "MARKBITS"), "1");
    }
    // The locked file's permissions end neither cleared nor writable: marking it leaves it
    // read-only again.
    EXPECT_FALSE(std::filesystem::status(PathOf("locked.kvr")).permissions() == std::filesystem::perms::none);
    EXPECT_EQ(std::filesystem::status(PathOf("locked.kvr")).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none)
        << "locked again";
}

TEST_F(ShootingInformationTest, RecordsAreCopiedAndCachedByPath)
{
    const FString path = WriteJpeg("photo.jpg", 1u, 1);
    const std::unique_ptr<CTLM_Exif> source = CTLM_Exif::Create(path);
    // A default-constructed record to copy into.
    CTLM_Exif copy;
    copy.CopyFrom(source.get());
    // Changes only the copy's mark, which shows the copy does not share state with its source.
    copy.SetMarkedFlag(false);
    EXPECT_TRUE(source->IsMarked()) << "a deep copy";
    EXPECT_EQ(copy.GetPath(), path);
    // Copying from nullptr empties the entry and path but leaves CanMark and the orientation flag
    // as they were.
    copy.CopyFrom(nullptr);
    EXPECT_FALSE(copy.HasEntry());
    EXPECT_EQ(copy.GetPath().GetLength(), 0);
    EXPECT_TRUE(copy.CanMark() && copy.HasOrientationTag()) << "the flags stay";

    CTLM_Exif_Manager cache;
    // The first call reads the file and keeps the record. The second returns the same pointer.
    CTLM_Exif* cached = cache.FindOrCreate(path);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cache.FindOrCreate(path), cached) << "read once";
    // A path that differs only in case finds nothing.
    EXPECT_EQ(cache.Find(Native("PHOTO.jpg")), nullptr) << "paths are compared exactly";
    // The index out-parameter gets the record's place in the cache: 0 for the first.
    int index = -1;
    EXPECT_EQ(cache.Find(path, &index), cached);
    EXPECT_EQ(index, 0);

    CTLM_Exif changed;
    changed.CopyFrom(cached);
    changed.SetMarkedFlag(false);
    // Updating a path the cache does not hold adds nothing.
    cache.Update(Native("other.jpg"), &changed);
    EXPECT_EQ(cache.GetCount(), 1) << "an update creates nothing";
    // Updating a cached path copies the record's values into the cached record at the same
    // address.
    cache.Update(path, &changed);
    EXPECT_FALSE(cached->IsMarked());

    const FString png = Write("picture.png", std::string("not a picture"));
    // A file without information still gives a record, but the cache does not keep it.
    const CTLM_Exif* empty = cache.FindOrCreate(png);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->HasEntry());
    EXPECT_EQ(cache.GetCount(), 1) << "a file without information is not kept";

    // Another file under the name (another program wrote it): read anew.
    std::filesystem::remove(Native("photo.jpg").GetAscii());
    EXPECT_EQ(WriteJpeg("photo.jpg", 0u, std::nullopt), path);
    // The cache notices that the file changed and reads it again, replacing the old entry instead
    // of adding one.
    EXPECT_FALSE(cache.FindOrCreate(path)->IsMarked()) << "the new file's information, not the cached one's";
    EXPECT_EQ(cache.GetCount(), 1);

    // After Remove the path is no longer found. RemoveAll then empties the cache, including the
    // entry just read again.
    cache.Remove(path);
    EXPECT_EQ(cache.Find(path), nullptr);
    cache.FindOrCreate(path);
    cache.RemoveAll();
    EXPECT_EQ(cache.GetCount(), 0);
}
