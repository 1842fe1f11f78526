// The clipboard's and drags' formats between the program's form (clipboard
// format numbers with their blocks) and the desktop's (MIME types):
//   CF_HDROP          text/uri-list (file URIs), x-special/gnome-copied-files
//                     ("copy" or "cut", then the URIs), and the DROPFILES block
//                     itself as application/x-lumitra-dropfiles;
//   "Preferred DropEffect"  application/x-lumitra-preferred-dropeffect (4 bytes),
//                     read from the file managers' marks when absent;
//   CF_UNICODETEXT    text/plain;charset=utf-8 (and read from text/plain).
// Everything read is another program's data: blocks and URI lists are
// parsed with every size checked, and what does not parse is left out.

#include "platform/core/UiServices.h"

#include "foundation/FByteReader.h"
#include "foundation/FPath.h"
#include "foundation/FUnicode.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace platform::core {
namespace {

// The MIME names this file offers and reads; ToMime writes them, and FromMime looks them up by
// exact, case-sensitive match.
constexpr const char* kUriList = "text/uri-list";
constexpr const char* kGnomeFiles = "x-special/gnome-copied-files";
constexpr const char* kKdeCut = "application/x-kde-cutselection";
constexpr const char* kDropFiles = "application/x-lumitra-dropfiles";
constexpr const char* kDropEffect = "application/x-lumitra-preferred-dropeffect";
constexpr const char* kTextUtf8 = "text/plain;charset=utf-8";
constexpr const char* kText = "text/plain";
// A DROPFILES header is five 32-bit fields (names offset, point x and y, non-client flag, wide
// flag), so names start 20 bytes in.
constexpr std::uint32_t kDropFilesHeader = 20;

// ParseDropFiles hands Overrun to its FByteReader and catches Malformed, so a throw from any read
// inside its nested loops ends the parse with false.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void Overrun(const char* what)
{
    throw Malformed(what);
}

// The first entry with the type wins; later duplicates are never seen. Null when absent.
const std::string* Find(const MimeBag& mime, std::string_view type)
{
    for (const auto& [name, data] : mime) {
        if (name == type)
            return &data;
    }
    return nullptr;
}

std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Accepts both letter cases, so %2f and %2F decode alike; -1 marks a non-hex character.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The local path of a file URI, or false (another scheme or host, a bad
// escape, a zero byte, a relative path).
bool PathOfUri(std::string_view uri, std::u16string& path)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size())
        return false;
    // The scheme is compared case-insensitively, so "FILE:/x" is accepted.
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i])
            return false;
    }
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return false;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    std::string bytes;
    bytes.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // Two characters must follow the '%': for "/a%2" (size 4, '%' at 2) 2 + 2 >= 4 fails.
            if (i + 2 >= rest.size())
                return false;
            const int high = HexValue(rest[i + 1]);
            const int low = HexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // A decoded byte skips the query check below, so %3F stays a literal '?' in the name,
            // but a decoded %00 is still refused.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '?' || c == '#') {
            return false; // a query or fragment names no file
        }
        if (c == '\0')
            return false;
        bytes.push_back(c);
    }
    // The decoded bytes are the file system's; PathFromNative gives the program's form.
    const FString text = PathFromNative(bytes);
    path.assign(text.View());
    return true;
}

// '/' is kept literal so separators stay readable; every other byte outside this set is
// percent-encoded by UriOfPath.
bool Unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::string UriOfPath(std::u16string_view path)
{
    std::string bytes;
    // An empty result means the path has no native form; BuildUriList drops such paths.
    if (!PathToNative(FString(path), bytes))
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : bytes) {
        if (Unreserved(c)) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            // Uppercase hex, high nibble first: a space becomes %20, byte 0xC3 becomes %C3.
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

// The paths of a gnome-copied-files text and whether it marks a cut.
std::vector<std::u16string> GnomeFiles(std::string_view text, bool& cut)
{
    // The first line is the mark and the rest a URI list. cut is set before the check, so a lone
    // "cut" with no newline reports cut yet gives no paths.
    const std::size_t end = text.find('\n');
    const std::string_view mark = text.substr(0, end);
    cut = mark == "cut";
    if (end == std::string_view::npos || (mark != "cut" && mark != "copy"))
        return {};
    return ParseUriList(text.substr(end + 1));
}

std::vector<std::uint8_t> EffectBlock(std::uint32_t effect)
{
    // The effect's four bytes in the machine's own order, as ToMime reads them back with memcpy.
    std::vector<std::uint8_t> block(4);
    std::memcpy(block.data(), &effect, 4);
    return block;
}

} // namespace

UINT DropEffectFormat()
{
    // Looked up by name on each call rather than cached.
    return RegisterClipboardFormatW(u"Preferred DropEffect");
}

const std::vector<std::string>& KnownMimeTypes()
{
    // Built once on first call and shared by every caller.
    static const std::vector<std::string> types{kDropFiles, kDropEffect, kGnomeFiles, kKdeCut,
                                                kUriList,   kTextUtf8,   kText};
    return types;
}

std::vector<std::uint8_t> BuildDropFiles(const std::vector<std::u16string>& paths)
{
    // One unit for the list's closing zero, then each path plus its own zero. Paths "/a" and "/bc"
    // give 1 + 3 + 4 = 8 units, a 20 + 16 = 36 byte block.
    std::size_t units = 1;
    for (const std::u16string& p : paths)
        units += p.size() + 1;
    std::vector<std::uint8_t> block(kDropFilesHeader + 2 * units, 0);
    const std::uint32_t header[5] = {kDropFilesHeader, 0, 0, 0, 1}; // offset, point, not in the frame, wide
    std::memcpy(block.data(), header, sizeof header);
    std::size_t at = kDropFilesHeader;
    for (const std::u16string& p : paths) {
        std::memcpy(block.data() + at, p.data(), 2 * p.size());
        // The zero after each name comes from the zero fill, so only the name is copied.
        at += 2 * (p.size() + 1);
    }
    return block;
}

bool ParseDropFiles(const std::uint8_t* bytes, std::size_t size, std::vector<std::u16string>& paths)
{
    std::vector<std::u16string> found;
    try {
        FByteReader block(bytes, size, Overrun);
        // The five header fields need 20 bytes; a shorter block throws here and yields false.
        const std::uint32_t offset = block.U32LE();
        block.Skip(12); // point and the non-client flag
        const bool wide = block.U32LE() != 0;
        // An offset inside the header would read header fields as names.
        if (offset < kDropFilesHeader)
            return false;
        FByteReader names = block.From(offset);
        for (;;) {
            if (wide) {
                std::u16string name;
                for (char16_t c = names.U16LE(); c != 0; c = names.U16LE())
                    name.push_back(c);
                // An empty name is the second zero that closes the list; a name missing its zero
                // runs off the block and throws.
                if (name.empty())
                    break;
                found.push_back(std::move(name));
            } else {
                // Narrow names are the file system's bytes.
                std::string name;
                for (char c = static_cast<char>(names.U8()); c != 0; c = static_cast<char>(names.U8()))
                    name.push_back(c);
                if (name.empty())
                    break;
                found.emplace_back(PathFromNative(name).View());
            }
        }
    } catch (const Malformed&) {
        return false; // a list that runs past its block
    }
    // paths is written only on success; a failed parse leaves the caller's vector unchanged. A
    // list closing at once succeeds with no paths, which callers test for.
    paths = std::move(found);
    return true;
}

std::string BuildUriList(const std::vector<std::u16string>& paths, const char* separator)
{
    std::string list;
    for (const std::u16string& p : paths) {
        const std::string uri = UriOfPath(p);
        if (uri.empty())
            continue;
        list += uri;
        // The separator follows every URI, the last included: "\r\n" for uri-list, "\n" for the
        // gnome text.
        list += separator;
    }
    return list;
}

std::vector<std::u16string> ParseUriList(std::string_view text)
{
    std::vector<std::u16string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        std::u16string path;
        if (PathOfUri(line, path))
            paths.push_back(std::move(path));
    }
    return paths;
}

MimeBag ToMime(const DataBag& data)
{
    MimeBag mime;
    const UINT effectFormat = DropEffectFormat();
    std::uint32_t effect = 0;
    // The effect is read first because the cut marks below depend on it; only its first four bytes
    // are kept.
    if (auto it = data.find(effectFormat); it != data.end() && it->second.size() >= 4) {
        std::memcpy(&effect, it->second.data(), 4);
        mime.emplace_back(kDropEffect, std::string(it->second.begin(), it->second.begin() + 4));
    }
    if (auto it = data.find(CF_HDROP); it != data.end()) {
        std::vector<std::u16string> paths;
        if (ParseDropFiles(it->second.data(), it->second.size(), paths) && !paths.empty()) {
            // Only an effect of exactly DROPEFFECT_MOVE counts as a cut; any other value is
            // offered as a copy.
            const bool cut = effect == DROPEFFECT_MOVE;
            mime.emplace_back(kUriList, BuildUriList(paths, "\r\n"));
            mime.emplace_back(kGnomeFiles, std::string(cut ? "cut" : "copy") + "\n" + BuildUriList(paths, "\n"));
            if (cut)
                mime.emplace_back(kKdeCut, "1");
            // The block is rebuilt from the parsed paths rather than copied, so a narrow block is
            // offered as a wide one.
            const std::vector<std::uint8_t> block = BuildDropFiles(paths);
            mime.emplace_back(kDropFiles, std::string(block.begin(), block.end()));
        }
    }
    if (auto it = data.find(CF_UNICODETEXT); it != data.end()) {
        // An odd trailing byte is dropped; the text then ends at its first zero, or runs whole
        // when find gives npos.
        std::u16string text(it->second.size() / 2, u'\0');
        std::memcpy(text.data(), it->second.data(), 2 * text.size());
        text.resize(std::min(text.size(), text.find(u'\0')));
        // Text that does not convert is not offered at all; both text types carry the same UTF-8.
        if (const auto utf8 = Utf16ToUtf8(text)) {
            mime.emplace_back(kTextUtf8, *utf8);
            mime.emplace_back(kText, *utf8);
        }
    }
    return mime;
}

DataBag FromMime(const MimeBag& mime)
{
    DataBag data;
    // File lists: our own block when it is valid, else the URIs.
    std::vector<std::u16string> paths;
    bool haveFiles = false;
    // Files are taken from the first usable source: this program's block, then the gnome list,
    // then text/uri-list.
    if (const std::string* block = Find(mime, kDropFiles)) {
        haveFiles = ParseDropFiles(reinterpret_cast<const std::uint8_t*>(block->data()), block->size(), paths) &&
                    !paths.empty();
    }
    bool gnomeCut = false;
    bool gnomeMark = false;
    if (const std::string* gnome = Find(mime, kGnomeFiles)) {
        // Parsed even when the block already gave files, because its mark can still supply the
        // drop effect below.
        std::vector<std::u16string> listed = GnomeFiles(*gnome, gnomeCut);
        gnomeMark = !listed.empty();
        if (!haveFiles && gnomeMark) {
            paths = std::move(listed);
            haveFiles = true;
        }
    }
    if (!haveFiles) {
        if (const std::string* list = Find(mime, kUriList)) {
            paths = ParseUriList(*list);
            haveFiles = !paths.empty();
        }
    }
    if (haveFiles)
        data[CF_HDROP] = BuildDropFiles(paths);
    // The drop effect: ours, else the file managers' cut-or-copy mark.
    if (const std::string* effect = Find(mime, kDropEffect); effect && effect->size() == 4) {
        data[DropEffectFormat()] = Bytes(*effect);
    } else if (const std::string* kde = Find(mime, kKdeCut); kde && *kde == "1" && haveFiles) {
        data[DropEffectFormat()] = EffectBlock(DROPEFFECT_MOVE);
    } else if (gnomeMark) {
        data[DropEffectFormat()] = EffectBlock(gnomeCut ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
    }
    // The UTF-8 form is preferred; plain text/plain is read as UTF-8 too.
    const std::string* text = Find(mime, kTextUtf8);
    if (!text)
        text = Find(mime, kText);
    if (text) {
        if (const auto utf16 = Utf8ToUtf16(*text)) {
            // One unit more than the text for the closing zero, left by the fill.
            std::vector<std::uint8_t> block(2 * (utf16->size() + 1), 0);
            std::memcpy(block.data(), utf16->data(), 2 * utf16->size());
            data[CF_UNICODETEXT] = std::move(block);
        }
    }
    return data;
}

} // namespace platform::core
