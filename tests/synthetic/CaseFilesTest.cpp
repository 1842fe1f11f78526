// The files the cases of a test program share (CaseFiles): the processes of
// two test runs in one tree (a ctest -R beside ./test.sh) ask for the same
// file at once, and each must get it whole, made once, never a part that
// another process still writes; a rebuilt program leaves the files of a run
// of its older build alone while that run goes.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::CaseFiles;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

constexpr int kPieces = 32;
constexpr std::size_t kPieceSize = 64 * 1024;

// The bytes of a file made in pieces, each piece a byte of its own.
std::string WholeFile()
{
    std::string bytes;
    for (int piece = 0; piece < kPieces; ++piece)
        bytes.append(kPieceSize, static_cast<char>('a' + piece % 26));
    return bytes;
}

// Writes the file piece by piece, as slowly as a large raw file is written
// under the sanitizers, so that the processes asking for it overlap.
void WriteInPieces(const fs::path& path)
{
    const std::string whole = WholeFile();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        throw std::runtime_error("cannot write " + path.string());
    for (int piece = 0; piece < kPieces; ++piece) {
        std::fwrite(whole.data() + piece * kPieceSize, 1, kPieceSize, out);
        std::fflush(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the work's pace, not a gate
    }
    std::fclose(out);
}

// What a case asks for: a file, or a folder of files, as SessionEndTest's
// folders of raw files are.
struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> whole;
};

// In the order of their names.
const std::vector<std::string> kFolderFiles{"first.bin", "second.bin"};

// clang-format off
const Kind kKinds[] = {
    {"AFile",
     [](const fs::path& made) { WriteInPieces(made); },
     [](const fs::path& got) { return ReadFileBytes(got) == WholeFile(); }},
    {"AFolder",
     [](const fs::path& made) {
         fs::create_directories(made);
         for (const std::string& file : kFolderFiles)
             WriteInPieces(made / file);
     },
     [](const fs::path& got) {
         std::vector<std::string> whole;
         for (const fs::directory_entry& entry : fs::directory_iterator(got)) {
             if (ReadFileBytes(entry.path()) != WholeFile())
                 return false;
             whole.push_back(entry.path().filename().string());
         }
         std::sort(whole.begin(), whole.end());
         return whole == kFolderFiles;
     }},
};
// clang-format on

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

// How a process that asked ended (its exit code).
enum Outcome : int { kWhole = 0, kAPart = 1, kAnError = 2 };

const char* Described(int status)
{
    if (!WIFEXITED(status))
        return "did not end by itself";
    switch (WEXITSTATUS(status)) {
    case kWhole:
        return "got it whole";
    case kAPart:
        return "was handed a part of it";
    case kAnError:
        return "failed (its error above)";
    default:
        return "ended with an unknown code";
    }
}

// A word that one process gives another through a pipe made before the
// fork: the taker waits until every process that holds the pipe has given
// it (closed its writing end), and gets what they wrote.
class Signal {
public:
    Signal()
    {
        if (::pipe(m_Ends) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
    }
    ~Signal()
    {
        CloseWritingEnd();
        ::close(m_Ends[0]);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void Give(const std::string& word = {})
    {
        (void)!::write(m_Ends[1], word.data(), word.size());
        CloseWritingEnd();
    }
    std::string Take()
    {
        CloseWritingEnd();
        std::string word;
        char bytes[256];
        for (ssize_t got = 0; (got = ::read(m_Ends[0], bytes, sizeof bytes)) != 0;)
            if (got > 0)
                word.append(bytes, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        return word;
    }

private:
    void CloseWritingEnd()
    {
        if (m_Ends[1] >= 0)
            ::close(m_Ends[1]);
        m_Ends[1] = -1;
    }

    int m_Ends[2] = {-1, -1};
};

// A process forked to do `work`, which ends with what work returns, or says
// what went wrong and ends with kAnError; never through this test program's
// exit handlers or the rest of its cases.
pid_t Forked(const std::function<int()>& work)
{
    const pid_t process = ::fork();
    if (process != 0)
        return process;
    int outcome = kAnError;
    try {
        outcome = work();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    ::_exit(outcome);
}

int WaitForTheEnd(pid_t process)
{
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// One process of a test run: its own CaseFiles, a wait until every process
// is ready, then the file asked for.
int AskOnce(const Kind& kind, Signal& go, const fs::path& madeLog)
{
    CaseFiles files;
    go.Take();
    const fs::path got = files.Get("shared", [&](const fs::path& made) {
        const int log = ::open(madeLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        (void)!::write(log, "m", 1);
        ::close(log);
        kind.make(made);
    });
    return kind.whole(got) ? kWhole : kAPart;
}

class CaseFilesAskedAtOnce : public ::testing::TestWithParam<Kind> {};

TEST_P(CaseFilesAskedAtOnce, EveryProcessGetsItWholeMadeOnce)
{
    constexpr int kProcesses = 6;
    TempDir shared;
    const ScopedEnv caseFiles("LUMITRA_CASE_FILES", (shared.Path() / "case-files").string());
    const fs::path madeLog = shared.Path() / "made";
    Signal go;
    std::vector<pid_t> processes;
    for (int i = 0; i < kProcesses; ++i) {
        processes.push_back(Forked([&] { return AskOnce(GetParam(), go, madeLog); }));
        ASSERT_GT(processes.back(), 0);
    }
    go.Give(); // once every process is ready, all ask at once
    for (int i = 0; i < kProcesses; ++i) {
        const int status = WaitForTheEnd(processes[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kWhole) << "process " << i << " " << Described(status);
    }
    EXPECT_EQ(fs::file_size(madeLog), 1u) << "times made";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CaseFilesAskedAtOnce, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// A program rebuilt while a run of its older build still goes: a process of
// the new build leaves the older build's files alone while a process of it
// may read them, and removes them once none runs.
TEST(CaseFiles, AnOlderBuildsFilesStayWhileAProcessOfItRunsAndGoAfter)
{
    TempDir shared;
    Signal made, stop;
    const pid_t older = Forked([&] {
        CaseFiles files(shared.Path(), "older");
        made.Give(files.Get("kept", WriteInPieces).string());
        stop.Take();
        return 0;
    });
    ASSERT_GT(older, 0);
    const fs::path kept = made.Take();
    ASSERT_FALSE(kept.empty()) << "the older build's process made nothing";
    {
        const CaseFiles newer(shared.Path(), "newer");
        EXPECT_TRUE(fs::exists(kept) && ReadFileBytes(kept) == WholeFile())
            << "the older build's file, while a process of it runs";
    }
    stop.Give();
    ASSERT_EQ(WaitForTheEnd(older), 0);
    const CaseFiles newest(shared.Path(), "newest");
    EXPECT_FALSE(fs::exists(kept.parent_path())) << "the older build's files once no process of it runs";
}

} // namespace
