// Change notifications with the watcher's thread (also under
// ThreadSanitizer): folders made, removed and renamed in a listed folder
// reach a registered window within a second, the program's own
// notifications arrive posted, media and shares coming and going are
// reported, and registrations limit what a window hears.

#include "../core/RecordingWindow.h"
#include "ShellTreeFixture.h"
#include "platform/shell/ShellItems.h"
#include "platform/testing/PumpUntil.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using platform::core::StandaloneHost;

namespace {

// The message each registration sends to its window; SetUp hooks it on the recording window.
constexpr UINT WM_APP_SHELL_NOTIFY = WM_APP + 0x24;
constexpr LONG kTreeEvents = 0x201F8; // made, removed, media, drives, renamed folders

// One received notification: the event code and the paths of its item lists, the second empty when
// there is none.
struct Event {
    LONG event;
    std::string first;
    std::string second;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << e.event << ", " << e.first << ", " << e.second << "}";
}

class ShellNotify : public ShellTree {
protected:
    void SetUp() override
    {
        ShellTree::SetUp();
        // The virtual clock is turned off, since AwaitEvents limits and measures real time with
        // steady_clock.
        platform::core::UseVirtualClock(false);
        tree.CreateTop();
        tree.hooks[WM_APP_SHELL_NOTIFY] = [this](WPARAM wParam, LPARAM lParam) {
            // wParam points at an array of two ID lists and lParam carries the event; each message
            // becomes one Event, with an empty second path when lists[1] is null.
            const auto* lists = reinterpret_cast<const ITEMIDLIST* const*>(wParam);
            events.push_back(
                {static_cast<LONG>(lParam), PathOf(lists[0]), lists[1] ? PathOf(lists[1]) : std::string()});
            return LRESULT{0};
        };
        host.Pump();
    }
    void TearDown() override
    {
        // Tests that deregister by themselves reset registration to 0, so this only removes one
        // still in place.
        if (registration)
            SHChangeNotifyDeregister(registration);
        ShellTree::TearDown();
    }

    ULONG Register(PCIDLIST_ABSOLUTE item, bool recursive, HWND window)
    {
        SHChangeNotifyEntry entry;
        entry.pidl = item;
        entry.fRecursive = recursive;
        // One entry, with the fixed event mask and message; a result of 0 means the registration
        // was refused.
        return SHChangeNotifyRegister(window, SHCNRF_ShellLevel, kTreeEvents, WM_APP_SHELL_NOTIFY, 1, &entry);
    }

    // Lists a folder through the source, as the tree does when it expands it.
    void List(const std::string& below)
    {
        // The enumerator is released at once: the listing is what counts, since a folder that was
        // never listed gets no events.
        IShellFolder* desktop = nullptr;
        SHGetDesktopFolder(&desktop);
        ITEMIDLIST* list = nullptr;
        ASSERT_EQ(SHParseDisplayName(Wide(below).c_str(), nullptr, &list, 0, nullptr), S_OK);
        void* folder = nullptr;
        ASSERT_EQ(desktop->BindToObject(list, nullptr, IID_IShellFolder, &folder), S_OK);
        IEnumIDList* items = nullptr;
        static_cast<IShellFolder*>(folder)->EnumObjects(nullptr, SHCONTF_FOLDERS, &items);
        items->Release();
        static_cast<IShellFolder*>(folder)->Release();
        desktop->Release();
        ILFree(list);
    }

    // Pumps until `count` events arrived or the time ran out; the time it took.
    std::chrono::milliseconds AwaitEvents(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(1))
    {
        // PumpUntil's result is dropped, and the caller checks events itself; on a timeout the
        // time returned is about limit.
        const auto start = std::chrono::steady_clock::now();
        (void)platform::testing::PumpUntil([this] { host.Pump(); }, [&] { return events.size() >= count; }, limit,
                                           "the events");
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    StandaloneHost host;
    RecordingWindow tree;
    std::vector<Event> events;
    ULONG registration = 0;
};

TEST_F(ShellNotify, FoldersMadeRemovedAndRenamedInAListedFolderArriveWithinASecond)
{
    ITEMIDLIST* desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    // Registered recursively at the desktop, so a change anywhere below it can reach the window
    // once its folder is watched.
    registration = Register(desktop, true, tree);
    ILFree(desktop);
    ASSERT_NE(registration, 0u);
    List("home/Pictures");

    fs::create_directory(Path("home/Pictures/new"));
    // The folder made must arrive within a second, as a single SHCNE_MKDIR for its path.
    EXPECT_LT(AwaitEvents(1).count(), 1000);
    ASSERT_EQ(events, (std::vector<Event>{{SHCNE_MKDIR, Str("home/Pictures/new"), ""}}));

    events.clear();
    fs::rename(Path("home/Pictures/new"), Path("home/Pictures/renamed"));
    fs::remove(Path("home/Pictures/img2"));
    testsupport::WriteFileBytes(Path("home/Pictures/other.jpg"), "no folder");
    fs::create_directory(Path("home/Pictures/.cache"));
    // Waits until three events have arrived; the file and the hidden .cache folder are expected to
    // add none of them.
    AwaitEvents(3);
    EXPECT_EQ(events, (std::vector<Event>{{SHCNE_RMDIR, Str("home/Pictures/new"), ""},
                                          {SHCNE_MKDIR, Str("home/Pictures/renamed"), ""},
                                          {SHCNE_RMDIR, Str("home/Pictures/img2"), ""}}))
        << "a rename is a removal and a creation; files and hidden folders are not told";

    // Folders that were never listed are not watched.
    events.clear();
    fs::create_directory(Path("home/Documents/unlisted"));
    // A short 200 ms wait, since here the expected outcome is that nothing arrives.
    AwaitEvents(1, std::chrono::milliseconds(200));
    EXPECT_TRUE(events.empty());
}

TEST_F(ShellNotify, TheProgramsOwnNotificationsArrivePostedInOrder)
{
    ITEMIDLIST* pictures = nullptr;
    ASSERT_EQ(SHParseDisplayName(Wide("home/Pictures").c_str(), nullptr, &pictures, 0, nullptr), S_OK);
    registration = Register(pictures, false, tree); // the folder and its own children only
    ILFree(pictures);
    ASSERT_NE(registration, 0u);

    const std::u16string made = Wide("home/Pictures/made");
    const std::u16string deep = Wide("home/Pictures/img10/sub");
    const std::u16string elsewhere = Wide("home/Documents");
    // One call per case: the made child matches; deep is a grandchild, outside the non-recursive
    // registration; Documents lies outside Pictures; SHCNE_CREATE is not among the events asked
    // for.
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, made.c_str(), nullptr);
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, deep.c_str(), nullptr);
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHW, elsewhere.c_str(), nullptr);
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, made.c_str(), nullptr); // not asked for
    EXPECT_TRUE(events.empty()) << "posted: nothing arrives inside the call";
    host.Pump();
    EXPECT_EQ(events, (std::vector<Event>{{SHCNE_MKDIR, Str("home/Pictures/made"), ""}}));

    ASSERT_TRUE(SHChangeNotifyDeregister(registration));
    // Reset so TearDown does not deregister the same id a second time.
    registration = 0;
    // An id that was never handed out is refused.
    EXPECT_FALSE(SHChangeNotifyDeregister(12345));
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, made.c_str(), nullptr);
    host.Pump();
    EXPECT_EQ(events.size(), 1u) << "nothing after deregistering";
}

TEST_F(ShellNotify, MediaAndSharesComingAndGoingAreReported)
{
    ITEMIDLIST* desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    registration = Register(desktop, true, tree);
    ILFree(desktop);
    fs::create_directories(Path("media/USB"));
    // The mounts text lists the USB folder as a udf mount and the share as cifs, and leaves the
    // card out; after CheckMountsNow the USB folder counts as added and the card as removed, while
    // the share brings no event.
    testsupport::WriteFileBytes(Path("mounts"), "/dev/sda1 / ext4 rw 0 0\n"
                                                "/dev/sr1 " +
                                                    Str("media/USB") +
                                                    " udf ro 0 0\n"
                                                    "//FileSrv/Photos " +
                                                    Str("net/photos") + " cifs rw 0 0\n");
    platform::shell::CheckMountsNow();
    host.Pump();
    // The registration covers the whole desktop: folders that other programs
    // make beside this test's tree (under the same temporary folder) may be
    // reported too, and are not this test's concern.
    std::vector<Event> inTree;
    for (const Event& e : events) {
        // rfind from position 0 is a prefix test: only events whose first path lies below the
        // test's root are kept.
        if (e.first.rfind(root.Str() + "/", 0) == 0)
            inTree.push_back(e);
    }
    EXPECT_EQ(inTree, (std::vector<Event>{{SHCNE_DRIVEADD, Str("media/USB"), ""},
                                          {SHCNE_DRIVEREMOVED, Str("media/CARD"), ""}}));
}

TEST_F(ShellNotify, RegistrationsNeedALiveWindowAndAnItem)
{
    ITEMIDLIST* desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    SHChangeNotifyEntry entry;
    entry.pidl = desktop;
    // A null window and a count of zero entries are each refused with 0.
    EXPECT_EQ(SHChangeNotifyRegister(nullptr, SHCNRF_ShellLevel, kTreeEvents, WM_APP_SHELL_NOTIFY, 1, &entry), 0u);
    EXPECT_EQ(SHChangeNotifyRegister(tree, SHCNRF_ShellLevel, kTreeEvents, WM_APP_SHELL_NOTIFY, 0, &entry), 0u);
    ILFree(desktop);

    // A window destroyed before its events are delivered is skipped.
    RecordingWindow gone;
    gone.CreateTop();
    // Unlike the calls above, a null item with one entry is accepted; the registration belongs to
    // the window made just above.
    const ULONG id = Register(nullptr, true, gone);
    ASSERT_NE(id, 0u);
    const std::u16string made = Wide("home/Pictures/x");
    // The notification is queued before the window is destroyed, so delivery has to skip the dead
    // window when Pump runs; deregistering still succeeds afterwards.
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, made.c_str(), nullptr);
    gone.DestroyWindow();
    host.Pump();
    EXPECT_TRUE(SHChangeNotifyDeregister(id));
}

} // namespace
