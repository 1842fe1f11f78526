// The folder source's items: item IDs, routes between the root and native
// paths, names and attributes. Paths go through the foundation's path
// module; volumes and network shares come from its mount table.

#include "platform/shell/ShellItems.h"

#include "foundation/FIFolder.h"
#include "foundation/FMountTable.h"
#include "foundation/FPath.h"

#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shell {
namespace {

// Every Kind value is listed; any other byte, including a corrupt one in a list, gives false,
// which RouteOfList takes as malformed.
bool IsKind(char c)
{
    switch (static_cast<Kind>(c)) {
    case Kind::Home:
    case Kind::Root:
    case Kind::Medium:
    case Kind::Network:
    case Kind::Share:
    case Kind::Folder:
        return true;
    }
    return false;
}

FString Text(const std::u16string& text)
{
    return FString(std::u16string_view(text));
}
std::u16string Text(const FString& text)
{
    return text.GetText();
}

// HOME is used only when it is an absolute path; otherwise the user database's home for the
// effective user, and "/" when that fails too.
FString HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return PathNormalize(PathFromNative(home));
    const passwd* user = ::getpwuid(::geteuid());
    return user && user->pw_dir ? PathNormalize(PathFromNative(user->pw_dir)) : FString(u"/");
}

// The desktop's folder when the user has one: the tree's root stands for it,
// but the program keeps nothing there and so never makes it.
std::optional<FString> DesktopFolder()
{
    // The desktop folder counts only when its path is known and exists as a folder, so a missing
    // one makes PathOfRoute of the empty route give nothing.
    FString desktop;
    bool isFolder = false;
    if (!FindShellFolderPath(CSIDL_DESKTOP, desktop) || !PathExists(desktop, &isFolder) || !isFolder)
        return std::nullopt;
    return PathNormalize(desktop);
}

// Every volume but the one mounted at "/", which the Root item already stands for.
std::vector<FVolume> Media()
{
    std::vector<FVolume> media;
    for (const FVolume& v : ListVolumes()) {
        if (v.m_sMountPoint != u"/")
            media.push_back(v);
    }
    return media;
}

// stat follows symbolic links; a path that cannot become native also gives false.
bool Stat(const FString& path, struct stat& st)
{
    std::string native;
    return PathToNative(path, native) && ::stat(native.c_str(), &st) == 0;
}

bool IsDirectory(const FString& path)
{
    struct stat st {};
    return Stat(path, st) && S_ISDIR(st.st_mode);
}

// Calls f(name) for each sub-folder of a folder (names as the source shows
// them); stops when f answers false.
template <class F>
void ForEachSubFolder(const FString& folder, bool hidden, F&& f)
{
    std::string native;
    if (!PathToNative(folder, native))
        return;
    DIR* dir = ::opendir(native.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // With `hidden` false, every name starting with a dot is skipped.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || (!hidden && name[0] == '.'))
            continue;
        bool folder = entry->d_type == DT_DIR;
        // When the entry type is unknown or a link, stat through the directory decides, following
        // links, so a link to a folder counts as a sub-folder.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            folder = ::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder && !f(PathFromNative(name)))
            break;
    }
    ::closedir(dir);
}

// Only the owner's write bit is read, not whether this process may write.
bool OwnerMayWrite(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) != 0;
}

// Mount points and the source's own items cannot be moved or deleted as folders.
bool Movable(const FString& path)
{
    // Movable only when the parent exists, both stat, the folder is on the parent's device (a
    // mount point is not) and the parent's owner may write it.
    struct stat self {
    }, parent{};
    const FString up = PathParent(path);
    return up.GetLength() > 0 && Stat(path, self) && Stat(up, parent) && self.st_dev == parent.st_dev &&
           OwnerMayWrite(parent);
}

// The longest of the ways in that holds the path: (route prefix, its folder).
std::pair<Route, FString> WayInto(const FString& path)
{
    // Starts from "/" with length 1; a candidate wins only when strictly longer and holding the
    // path, so ties keep the earlier one: home, then media, then shares. E.g. for /home/ann/usb/x,
    // a medium at /home/ann/usb beats the home /home/ann.
    std::pair<Route, FString> best{{ItemId{Kind::Root, {}}}, FString(u"/")};
    std::size_t bestLength = 1;
    auto consider = [&](Route prefix, const FString& folder) {
        const std::size_t length = static_cast<std::size_t>(folder.GetLength());
        if (length > bestLength && PathIsInside(path, folder)) {
            best = {std::move(prefix), folder};
            bestLength = length;
        }
    };
    const FString home = HomeFolder();
    // A home of "/" is skipped, as the Root item already covers it.
    if (home != u"/")
        consider({ItemId{Kind::Home, {}}}, home);
    for (const FVolume& medium : Media())
        consider({ItemId{Kind::Medium, Text(medium.m_sMountPoint)}}, medium.m_sMountPoint);
    for (const FNetworkShare& share : ListNetworkShares()) {
        // A share's prefix is two items, the network and the share, matching what PathOfRoute
        // expects.
        consider({ItemId{Kind::Network, {}}, ItemId{Kind::Share, Text(share.m_sMountPoint)}}, share.m_sMountPoint);
    }
    return best;
}

} // namespace

// Each ID is a 16-bit little-endian byte count that includes itself, the kind byte, then UTF-16LE
// text, and a zero count ends the list. A Folder "ab" is 07 00 'F' 'a' 00 'b' 00 followed by 00
// 00; a valid count is always 3 plus an even number, hence odd.
std::optional<Route> RouteOfList(const ITEMIDLIST* list, std::size_t available)
{
    if (!list)
        return std::nullopt;
    Route route;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
    const std::size_t limit = std::min(available, kMaxListBytes);
    std::size_t at = 0;
    for (;;) {
        if (at + 2 > limit)
            return std::nullopt;
        const std::size_t cb = bytes[at] | (bytes[at + 1] << 8);
        if (cb == 0)
            return route;
        // The +2 also demands room for at least the next count, so a list whose terminator would
        // fall past the limit is refused.
        if (cb < 3 || cb % 2 == 0 || at + cb + 2 > limit || !IsKind(static_cast<char>(bytes[at + 2]))) {
            return std::nullopt;
        }
        ItemId id;
        id.kind = static_cast<Kind>(bytes[at + 2]);
        for (std::size_t i = at + 3; i + 1 < at + cb; i += 2)
            id.text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        route.push_back(std::move(id));
        at += cb;
    }
}

// Writes the layout RouteOfList reads, two bytes for the terminator plus 3 + 2n for each ID;
// refusing totals past 64 KiB keeps every count within 16 bits and every made list readable. The
// caller frees it with CoTaskMemFree or ILFree.
ITEMIDLIST* ListOfRoute(const Route& route)
{
    std::size_t total = 2;
    for (const ItemId& id : route)
        total += 3 + 2 * id.text.size();
    if (total > kMaxListBytes)
        return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(CoTaskMemAlloc(total));
    if (!bytes)
        return nullptr;
    std::size_t at = 0;
    for (const ItemId& id : route) {
        const std::size_t cb = 3 + 2 * id.text.size();
        bytes[at] = static_cast<std::uint8_t>(cb);
        bytes[at + 1] = static_cast<std::uint8_t>(cb >> 8);
        bytes[at + 2] = static_cast<std::uint8_t>(id.kind);
        for (std::size_t i = 0; i < id.text.size(); ++i) {
            bytes[at + 3 + 2 * i] = static_cast<std::uint8_t>(id.text[i]);
            bytes[at + 4 + 2 * i] = static_cast<std::uint8_t>(id.text[i] >> 8);
        }
        at += cb;
    }
    bytes[at] = bytes[at + 1] = 0;
    return reinterpret_cast<ITEMIDLIST*>(bytes);
}

// The first item picks the base path; a Network item must be followed by its Share, and every
// later item must be a Folder whose name is a single entry other than "." or "..". A Folder or
// Share first, or a lone Network item, names no path.
std::optional<FString> PathOfRoute(const Route& route)
{
    if (route.empty())
        return DesktopFolder();
    FString path;
    std::size_t next = 1;
    switch (route[0].kind) {
    case Kind::Home:
        path = HomeFolder();
        break;
    case Kind::Root:
        path = FString(u"/");
        break;
    case Kind::Medium:
        path = Text(route[0].text);
        break;
    case Kind::Network:
        if (route.size() < 2 || route[1].kind != Kind::Share)
            return std::nullopt;
        path = Text(route[1].text);
        next = 2;
        break;
    default:
        return std::nullopt;
    }
    // A medium's or share's text must itself be an absolute path.
    if (!PathIsAbsolute(path))
        return std::nullopt;
    for (std::size_t i = next; i < route.size(); ++i) {
        const FString name = Text(route[i].text);
        if (route[i].kind != Kind::Folder || !PathIsEntryName(name) || name == u"." || name == u"..")
            return std::nullopt;
        path = PathJoin(path, name);
    }
    return path;
}

std::optional<Route> RouteOfPath(const FString& given)
{
    if (!PathIsAbsolute(given))
        return std::nullopt;
    const FString path = PathNormalize(given);
    // When there is no desktop folder the optional is empty and never equals the path.
    if (path == DesktopFolder())
        return Route{};
    auto [route, folder] = WayInto(path);
    FArray<FString> parts, base;
    PathSplit(path, parts);
    PathSplit(folder, base);
    // Only the parts past the base folder's own count become Folder items; e.g. /home/ann/docs
    // under home /home/ann gives Home then Folder "docs".
    for (int i = base.GetCount(); i < parts.GetCount(); ++i) {
        if (parts[i] == u"..")
            return std::nullopt;
        route.push_back(ItemId{Kind::Folder, Text(parts[i])});
    }
    return route;
}

Route RootItems()
{
    // Built in the same order that Rank sorts the root's items.
    Route items = {ItemId{Kind::Home, {}}, ItemId{Kind::Root, {}}};
    for (const FVolume& medium : Media())
        items.push_back(ItemId{Kind::Medium, Text(medium.m_sMountPoint)});
    if (!ListNetworkShares().empty())
        items.push_back(ItemId{Kind::Network, {}});
    return items;
}

std::u16string DisplayName(const Route& route)
{
    if (route.empty())
        return u"Desktop";
    const ItemId& last = route.back();
    switch (last.kind) {
    case Kind::Home:
        return u"Home";
    case Kind::Root:
        return u"File System";
    case Kind::Network:
        return u"Network";
    case Kind::Share:
        // A share is found by its mount point and shown as "share on server"; one no longer
        // mounted falls through and, like a medium, shows its mount point's last name.
        for (const FNetworkShare& share : ListNetworkShares()) {
            if (Text(share.m_sMountPoint) == last.text)
                return Text(share.m_sShare) + u" on " + Text(share.m_sServer);
        }
        [[fallthrough]];
    case Kind::Medium:
        return Text(PathFileName(Text(last.text)));
    default:
        return last.text;
    }
}

SFGAOF AttributesOf(const Route& route, SFGAOF wanted)
{
    // SFGAO_FOLDER is always set; the empty route is treated as Root for the kind tests.
    SFGAOF a = SFGAO_FOLDER;
    const Kind kind = route.empty() ? Kind::Root : route.back().kind;
    const std::optional<FString> path = PathOfRoute(route);
    struct stat st {};
    if (path && Stat(*path, st)) {
        a |= SFGAO_FILESYSTEM | SFGAO_CANCOPY;
        if (!OwnerMayWrite(st))
            a |= SFGAO_READONLY;
        // The costly stats of Movable run only when one of those three attributes is wanted.
        if (!route.empty() && kind == Kind::Folder && (wanted & (SFGAO_CANMOVE | SFGAO_CANDELETE | SFGAO_CANRENAME)) &&
            Movable(*path)) {
            a |= SFGAO_CANMOVE | SFGAO_CANDELETE | SFGAO_CANRENAME;
        }
    }
    if (kind == Kind::Medium)
        a |= SFGAO_REMOVABLE;
    if (wanted & SFGAO_HASSUBFOLDER) {
        bool any = route.empty();
        // The desktop always has sub-folders, the network item has them while any share is
        // mounted, and other items scan their non-hidden sub-folders.
        if (kind == Kind::Network && route.size() == 1) {
            any = !ListNetworkShares().empty();
        } else if (path) {
            // The lambda sets `any` and returns false, so the scan stops at the first sub-folder
            // found.
            ForEachSubFolder(*path, false, [&](const FString&) { return !(any = true); });
        }
        if (any)
            a |= SFGAO_HASSUBFOLDER;
    }
    return a & wanted;
}

// The desktop lists the root's items, the network item its shares, and any other item the
// sub-folders on disk; only a listed folder on disk is passed to the change watcher.
std::vector<ItemId> SubFolders(const Route& route, bool hidden)
{
    if (route.empty())
        return RootItems();
    std::vector<ItemId> items;
    if (route.size() == 1 && route[0].kind == Kind::Network) {
        for (const FNetworkShare& share : ListNetworkShares())
            items.push_back(ItemId{Kind::Share, Text(share.m_sMountPoint)});
        return items;
    }
    const std::optional<FString> path = PathOfRoute(route);
    if (!path || !IsDirectory(*path))
        return items;
    ForEachSubFolder(*path, hidden, [&](const FString& name) {
        items.push_back(ItemId{Kind::Folder, Text(name)});
        return true;
    });
    WatchListedFolder(*path);
    return items;
}

} // namespace platform::shell
