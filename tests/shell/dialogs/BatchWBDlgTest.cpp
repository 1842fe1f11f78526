// The batch white-balance and colour-mode dialog offers only the choices
// every file has, in the first file's order, preselects the first file's
// current setting, and after OK gives each file's own position of the chosen
// entry, leaving out files that lack it. Without files or common choices it
// closes at once. Both modes are rendered to pictures.

#include "platform/testing/Headless.h"
#include "shell/dialogs/CBatchWBDlg.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/KVR_FileSettings.h"
#include "DialogTestSupport.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace {

// Lists and current settings by path, as the raw files would give them.
class FakeSource : public IBatchChoiceSource {
public:
    // One path's lists and current settings. currentWB is a position in wb, and cmDesc is the
    // descriptor GetColorModeDesc reports for the file.
    struct File {
        std::vector<const char*> wb; // names; the descriptor is the name with "_d"
        int currentWB = -1;
        std::vector<const char*> cm; // names; the descriptor is the name itself
        FString cmDesc;
    };
    // Keyed by the path's UTF-16 text. Find looks paths up here, so a path missing from this map
    // reads as unreadable.
    std::map<std::u16string, File> files;
    // Paths whose lists read in the fill but no longer afterwards.
    std::set<std::u16string> failLater;
    // Counts reads only for paths in failLater, because the && stops before ++ for the other
    // paths. The first read passes and every later read fails.
    std::map<std::u16string, int> reads;

    // White-balance descriptors differ from their names by "_d", so a test can tell whether the
    // dialog stored the descriptor or the name.
    BOOL GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list) override
    {
        return Fill(path, list, &File::wb, "_d");
    }
    BOOL GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list) override
    {
        // Colour-mode descriptors equal their names, so cmDesc is matched directly against the
        // entries.
        return Fill(path, list, &File::cm, "");
    }
    // Ignores the list it is given and returns the stored position, or -1 for an unknown path.
    int GetWhiteBalanceIndex(const FString& path, const CKVR_Data_FileList<CKVR_WBData>*) override
    {
        return Find(path) ? Find(path)->currentWB : -1;
    }
    FString GetColorModeDesc(const FString& path) override { return Find(path) ? Find(path)->cmDesc : FString(); }

private:
    // Returns a pointer into the map. It stays valid while the entry exists, because std::map
    // nodes do not move.
    File* Find(const FString& path)
    {
        auto it = files.find(std::u16string(path.View()));
        return it == files.end() ? nullptr : &it->second;
    }
    template <class T>
    BOOL Fill(const FString& path, CKVR_Data_FileList<T>* list, std::vector<const char*> File::*names,
              const char* suffix)
    {
        const std::u16string key(path.View());
        File* file = Find(path);
        // For c.kvr in failLater, the fill at open makes reads 1 and passes. The read at OK makes
        // it 2, and FALSE is returned without touching the list.
        if (!file || (failLater.count(key) && ++reads[key] > 1))
            return FALSE;
        // Clears the list first, so a list reused for a second file keeps none of the first file's
        // entries.
        list->RemoveAll();
        list->m_strPath = path;
        for (const char* name : file->*names) {
            auto item = std::make_unique<T>();
            item->m_strName = name;
            KVR_CopyDescriptor(item->m_szDesc, (std::string(name) + suffix).c_str());
            list->Add(std::move(item));
        }
        return TRUE;
    }
};

// The choices control, reached through the toolkit's window object for its handle.
CComboBoxBase& Combo(HWND dialog)
{
    return *dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(Item(dialog, CBatchWBDlg::kChoicesId)));
}

class BatchWB : public DialogTest {
protected:
    void AddFile(const char16_t* path, const char16_t* name)
    {
        auto* item = new CET_ThumbnailData;
        item->m_Path = path;
        item->m_FileName = name;
        m_Thumbs.Add(item);
    }
    // Every entry's text, in the order the combo box holds it.
    static std::vector<std::u16string> Choices(HWND dialog)
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < Combo(dialog).GetCount(); ++i) {
            std::u16string text;
            Combo(dialog).GetLBText(i, text);
            texts.push_back(text);
        }
        return texts;
    }
    // The rows the drop-down shows at once.
    static int DropDownRows(HWND dialog)
    {
        // With the integer division below, a list as tall as four items plus a few pixels of
        // margin still counts as 4 rows.
        CComboBoxBase& combo = Combo(dialog);
        combo.ShowDropDown(TRUE);
        // Lets the drop-down appear and take its size before its rectangle is read.
        pt::Pump();
        CRect shown;
        combo.DropDown().GetWindowRect(shown);
        // Whole items and a margin of a few pixels.
        const int rows = shown.Height() / combo.DropDown().m_list.GetItemHeight(0);
        // Closed again, so later clicks and keys reach the dialog rather than the open list.
        combo.ShowDropDown(FALSE);
        return rows;
    }

    // Handed to each dialog by pointer, so it must outlive the dialogs made in a test.
    FakeSource m_Source;
    // The file list passed to SetFiles. Its order decides which file counts as first.
    CET_ThumbnailDataManager m_Thumbs;
};

} // namespace

// The common choices are those in all three lists, kept in a's order: Auto, Sunlight, Flash,
// Original. Shade and Cloudy are missing from b, and Fluorescent is missing from a. The
// preselection is a's current index 4, which is Flash; it is matched by name, so b's index 0 plays
// no part.
TEST_F(BatchWB, TwoCamerasOfferTheirCommonChoicesInTheFirstFilesOrderAndEachFileGetsItsOwnPosition)
{
    // Fields in order: white-balance names, current white-balance position, colour-mode names,
    // colour-mode descriptor.
    m_Source.files[u"/p/a.kvr"] = {{"Auto", "Sunlight", "Shade", "Cloudy", "Flash", "Original"}, 4, {}, {}};
    m_Source.files[u"/p/b.kvr"] = {{"Sunlight", "Auto", "Fluorescent", "Flash", "Original"}, 0, {}, {}};
    m_Source.files[u"/p/c.kvr"] = {{"Original", "Flash", "Sunlight", "Auto"}, 0, {}, {}};
    m_Source.failLater.insert(u"/p/c.kvr"); // its list cannot be read again at OK
    AddFile(u"/p/a.kvr", u"a.kvr");
    AddFile(u"/p/b.kvr", u"b.kvr");
    AddFile(u"/p/c.kvr", u"c.kvr");
    CBatchWBDlg dialog(nullptr, &m_Source);
    dialog.SetFiles(&m_Thumbs);
    // The script runs once the next modal dialog is up. DialogTest's destructor expects no script
    // to be left unused.
    pt::OnNextModal([this](HWND hwnd) {
        EXPECT_EQ(ClientSize(hwnd), CSize(450, 165));
        EXPECT_EQ(WindowText(hwnd), Text(6000));
        EXPECT_EQ(Caption(hwnd, CBatchWBDlg::kHeadingId), Text(6001));
        EXPECT_EQ(Caption(hwnd, CBatchWBDlg::kFileLineId), Text(6006)) << "several files";
        EXPECT_EQ(Caption(hwnd, CBatchWBDlg::kExplanationId), Text(6003));
        EXPECT_EQ(Caption(hwnd, IDOK), Text(6004));
        EXPECT_EQ(Caption(hwnd, IDCANCEL), Text(6005));
        // Control ids paired with their rectangles in client coordinates, as PlaceOf measures
        // them.
        const std::pair<int, CRect> places[] = {{1169, {10, 10, 250, 30}},   {1185, {260, 10, 430, 30}},
                                                {1186, {10, 40, 430, 58}},   {1170, {30, 80, 400, 120}},
                                                {IDOK, {80, 130, 200, 153}}, {IDCANCEL, {250, 130, 370, 153}}};
        for (const auto& [id, rect] : places)
            EXPECT_EQ(PlaceOf(hwnd, id), rect) << id;

        EXPECT_EQ(Choices(hwnd), (std::vector<std::u16string>{u"Auto", u"Sunlight", u"Flash", u"Original"}));
        EXPECT_EQ(Combo(hwnd).GetText(), u"Flash") << "the first file's current white balance, by its name";
        // Entry 1 is Sunlight, and its item data holds the descriptor text "Sunlight_d".
        EXPECT_STREQ(static_cast<const char*>(Combo(hwnd).GetItemDataPtr(1)), "Sunlight_d") << "a descriptor copy";
        // Four common choices, and all of them show because up to ten fit without scrolling.
        EXPECT_EQ(DropDownRows(hwnd), 4) << "all of up to ten";
        Render(hwnd, "BatchWhiteBalance.png");
        Combo(hwnd).SetCurSel(3);
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Filled beforehand so the size check below shows that GetResult replaces the contents rather
    // than appending.
    std::vector<FString> paths = {u"old"};
    std::vector<UINT> indexes = {99};
    dialog.GetResult(&paths, &indexes);
    ASSERT_EQ(paths.size(), 2u) << "c.kvr's list could not be read at OK";
    EXPECT_EQ(std::u16string(paths[0].View()), u"/p/a.kvr");
    EXPECT_EQ(std::u16string(paths[1].View()), u"/p/b.kvr");
    // Entry 3 is Original, which sits at position 5 in a's list and 4 in b's.
    EXPECT_EQ(indexes, (std::vector<UINT>{5, 4})) << "Original in each file's own list";
}

// Eleven names exceed ten, so the list scrolls in seven rows. Current position 9 is "J", and the
// ampersand appears literally in the file line.
TEST_F(BatchWB, OneFileShowsItsNameAndMoreThanTenChoicesScrollInSevenRows)
{
    std::vector<const char*> many = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    m_Source.files[u"/p/Tom & Jerry.kvr"] = {many, 9, {}, {}};
    AddFile(u"/p/Tom & Jerry.kvr", u"Tom & Jerry.kvr");
    CBatchWBDlg dialog(nullptr, &m_Source);
    dialog.SetFiles(&m_Thumbs);
    pt::OnNextModal([](HWND hwnd) {
        EXPECT_EQ(Caption(hwnd, CBatchWBDlg::kFileLineId), u"Tom & Jerry.kvr");
        EXPECT_EQ(Combo(hwnd).GetText(), u"J");
        EXPECT_EQ(DropDownRows(hwnd), 7);
        // Escape closes the dialog, which DoModal reports as IDCANCEL.
        pt::SystemKey(VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// a's current position 1 is Shade, but only Auto is common to both files. Nothing is preselected,
// and OK then yields no pairs.
TEST_F(BatchWB, ACurrentWhiteBalanceThatIsNoCommonChoiceSelectsNothingAndOKChangesNothing)
{
    m_Source.files[u"/p/a.kvr"] = {{"Auto", "Shade"}, 1, {}, {}};
    m_Source.files[u"/p/b.kvr"] = {{"Auto"}, 0, {}, {}};
    AddFile(u"/p/a.kvr", u"a.kvr");
    AddFile(u"/p/b.kvr", u"b.kvr");
    CBatchWBDlg dialog(nullptr, &m_Source);
    dialog.SetFiles(&m_Thumbs);
    pt::OnNextModal([](HWND hwnd) {
        EXPECT_EQ(Combo(hwnd).GetCurSel(), -1);
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    std::vector<FString> paths;
    std::vector<UINT> indexes;
    dialog.GetResult(&paths, &indexes);
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(indexes.empty());
}

// "vivid " with its trailing space still selects Vivid. "Sepia" matches no name, so the first
// entry, Standard, is chosen. The white-balance lists are empty, so this mode does not read them.
TEST_F(BatchWB, TheColourModeIsFoundByItsNameIgnoringCaseOrElseTheFirstChoice)
{
    const std::vector<const char*> modes = {"Standard", "Vivid", "Neutral", "Monochrome", "Original"};
    const struct {
        const char16_t* descriptor;
        const char16_t* selected;
    } cases[] = {
        {u"vivid ", u"Vivid"}, {u"NEUTRAL", u"Neutral"}, {u"Monochrome", u"Monochrome"}, {u"Sepia", u"Standard"}};
    for (const auto& c : cases) {
        m_Source.files[u"/p/a.kvr"] = {{}, -1, modes, c.descriptor};
        // The same path is refilled in each round. Clearing the thumbnails keeps exactly one file
        // in each dialog.
        m_Thumbs.RemoveAll(TRUE);
        AddFile(u"/p/a.kvr", u"a.kvr");
        CBatchWBDlg dialog(nullptr, &m_Source);
        dialog.SetMode(CBatchWBDlg::kModeColorMode);
        dialog.SetFiles(&m_Thumbs);
        pt::OnNextModal([&](HWND hwnd) {
            EXPECT_EQ(WindowText(hwnd), Text(6050));
            EXPECT_EQ(Caption(hwnd, CBatchWBDlg::kHeadingId), Text(6051));
            EXPECT_EQ(Caption(hwnd, CBatchWBDlg::kExplanationId), Text(6052));
            EXPECT_EQ(Combo(hwnd).GetText(), c.selected) << testing::PrintToString(std::u16string(c.descriptor));
            // Compares pointers, so only the first case is rendered.
            if (c.descriptor == cases[0].descriptor)
                Render(hwnd, "BatchColourMode.png");
            ClickItem(hwnd, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        std::vector<FString> paths;
        std::vector<UINT> indexes;
        dialog.GetResult(&paths, &indexes);
        ASSERT_EQ(indexes.size(), 1u);
        // With one file, its own position is the chosen entry's position in modes.
        EXPECT_TRUE(FString(modes.at(indexes[0])) == c.selected) << modes.at(indexes[0]);
    }
}

// None of these dialogs needs a script, because none stays open long enough to run one.
TEST_F(BatchWB, WithoutFilesOrWithoutACommonChoiceItClosesAtOnce)
{
    CBatchWBDlg empty(nullptr, &m_Source);
    EXPECT_EQ(empty.DoModal(), IDCANCEL);

    m_Source.files[u"/p/a.kvr"] = {{"Auto", "Shade"}, 0, {}, {}};
    m_Source.files[u"/p/b.kvr"] = {{"Flash"}, 0, {}, {}};
    AddFile(u"/p/a.kvr", u"a.kvr");
    AddFile(u"/p/b.kvr", u"b.kvr");
    CBatchWBDlg disjoint(nullptr, &m_Source);
    disjoint.SetFiles(&m_Thumbs);
    EXPECT_EQ(disjoint.DoModal(), IDCANCEL);

    // This path has no entry in the fake, so its lists cannot be filled. In colour mode, a and b
    // also have empty colour-mode lists.
    AddFile(u"/p/unreadable.kvr", u"unreadable.kvr");
    CBatchWBDlg unreadable(nullptr, &m_Source);
    unreadable.SetMode(CBatchWBDlg::kModeColorMode); // no file has colour modes here
    unreadable.SetFiles(&m_Thumbs);
    EXPECT_EQ(unreadable.DoModal(), IDCANCEL);
}

// ---- The program's own source, on the synthetic camera's raw files ------------------------

namespace {

// Built without the fake source, on files written from one synthetic raw image.
class BatchWBOnRawFiles : public DialogTest {
protected:
    // The raw image is made once for the whole suite and shared by its tests. TearDownTestSuite
    // deletes it.
    static void SetUpTestSuite()
    {
        InitStorageClasses();
        SetColorProfileProgramPath(testsupport::BuildTreeProgramPath());
        s_Raw = new testsupport::SyntheticRaw(testsupport::MakeSyntheticRaw());
    }
    static void TearDownTestSuite()
    {
        delete s_Raw;
        s_Raw = nullptr;
    }
    // Writes identical bytes under each name, so every file gives the same lists. The file is also
    // added to m_Thumbs, and the path is returned in the program's form.
    FString WriteRaw(const std::string& name)
    {
        const std::filesystem::path path = m_Dir.Path() / name;
        testsupport::WriteFileBytes(path, std::string(s_Raw->file.bytes.begin(), s_Raw->file.bytes.end()));
        const FString native = PathFromNative(path.string());
        auto* item = new CET_ThumbnailData;
        item->m_Path = native;
        item->m_FileName = FString(name.c_str());
        m_Thumbs.Add(item);
        return native;
    }
    // Position of a descriptor in the file's white-balance list as the program reads it, or -1 if
    // absent.
    static int PositionOf(const FString& path, const char* descriptor)
    {
        CKVR_Data_FileList<CKVR_WBData> list;
        KVR_FillWhiteBalanceList(path.GetText(), &list);
        for (int i = 0; i < list.GetCount(); ++i) {
            if (std::string(list.GetAt(i)->m_szDesc) == descriptor)
                return i;
        }
        return -1;
    }

    static inline testsupport::SyntheticRaw* s_Raw = nullptr;
    testsupport::TempDir m_Dir;
    CET_ThumbnailDataManager m_Thumbs;
};

} // namespace

// first is set to Shade on disk before the dialog opens. Both files have the same lists, so
// Daylight's position measured in second applies to both.
TEST_F(BatchWBOnRawFiles, TheFirstFilesWhiteBalanceIsPreselectedAndTheChoiceIsFoundInEveryFile)
{
    const FString first = WriteRaw("first.kvr");
    const FString second = WriteRaw("second.kvr");
    CKVR_FilterData shade;
    shade.m_nWhiteBalance = PositionOf(first, "Shade");
    ASSERT_GE(shade.m_nWhiteBalance, 0);
    // The test treats a return of 1 as success.
    ASSERT_EQ(KVR_ApplyWhiteBalanceToFile(first.GetText(), &shade), 1);

    CBatchWBDlg dialog(nullptr);
    dialog.SetFiles(&m_Thumbs);
    std::u16string preselected;
    pt::OnNextModal([&](HWND hwnd) {
        preselected = Combo(hwnd).GetText();
        // FindString with -1 searches from the first entry.
        Combo(hwnd).SetCurSel(Combo(hwnd).FindString(-1, u"Daylight"));
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(preselected, u"Shade");
    std::vector<FString> paths;
    std::vector<UINT> indexes;
    dialog.GetResult(&paths, &indexes);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_TRUE(paths[0] == first && paths[1] == second);
    const UINT daylight = static_cast<UINT>(PositionOf(second, "Daylight"));
    EXPECT_EQ(indexes, (std::vector<UINT>{daylight, daylight}));
}

TEST_F(BatchWBOnRawFiles, TheColourModeOfTheFileIsPreselected)
{
    const FString path = WriteRaw("shot.kvr");
    // The source is checked directly, so a wrong descriptor is told apart from a wrong
    // preselection in the dialog.
    EXPECT_TRUE(ApplicationChoiceSource().GetColorModeDesc(path) == u"Standard") << "from the shooting information";
    CBatchWBDlg dialog(nullptr);
    dialog.SetMode(CBatchWBDlg::kModeColorMode);
    dialog.SetFiles(&m_Thumbs);
    pt::OnNextModal([](HWND hwnd) {
        EXPECT_EQ(Combo(hwnd).GetText(), u"Standard");
        // Only two entries, so the single file's list is the whole set of choices.
        EXPECT_EQ(Combo(hwnd).GetCount(), 2) << "the camera's Standard and the program's Original";
        pt::SystemKey(VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}
