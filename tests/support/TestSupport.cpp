#include "support/TestSupport.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "foundation/FIStorageClass.h"

namespace testsupport {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base)
{
    std::string pattern = (base / "lumitra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_Path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave read-only entries behind; make them writable before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(m_Path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_Path, ignored);
}

CaseFiles::CaseFiles()
{
    const char* shared = std::getenv("LUMITRA_CASE_FILES");
    if (shared == nullptr || *shared == '\0') {
        m_Own.emplace();
        m_Folder = m_Own->Path();
        return;
    }
    // One folder for each build of the program, named after the time it was
    // linked; the files of an earlier build are removed.
    const auto built = std::filesystem::last_write_time("/proc/self/exe").time_since_epoch().count();
    const std::filesystem::path base = shared;
    const std::string name = "build-" + std::to_string(built);
    std::filesystem::create_directories(base);
    for (const auto& entry : std::filesystem::directory_iterator(base))
        if (entry.path().filename() != name)
            std::filesystem::remove_all(entry.path());
    m_Folder = base / name;
    std::filesystem::create_directories(m_Folder);
}

std::filesystem::path SocketTempBase()
{
    return "/tmp";
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_Name(name)
{
    if (const char* old = std::getenv(name))
        m_Old = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_Old)
        setenv(m_Name.c_str(), m_Old->c_str(), 1);
    else
        unsetenv(m_Name.c_str());
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // In blocks: a character at a time through the stream's iterators takes
    // most of a test's time under the sanitizers when it reads large files often.
    std::string bytes;
    std::array<char, 1 << 16> block;
    while (in.read(block.data(), block.size()) || in.gcount() > 0)
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

FString WideFromUtf8(const std::string& text)
{
    std::unique_ptr<char16_t[]> wide = AnsiToWide(text.c_str());
    return FString(wide.get());
}

std::string Utf8FromWide(const FString& text)
{
    std::unique_ptr<char[]> narrow = WideToAnsi(text.GetText());
    return narrow ? narrow.get() : "";
}

FString UrlOfPath(const std::filesystem::path& path)
{
    FString url;
    NativePathToURL(WideFromUtf8(path.string()), url);
    return url;
}

} // namespace testsupport
