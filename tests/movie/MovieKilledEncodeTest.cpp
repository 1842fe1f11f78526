// An encode whose process is killed (kill -9) in the middle of writing leaves
// the folder with the old file and nothing else. Where the file system has no
// unnamed files, the hidden file the killed encode leaves is removed when the
// folder is next written into.
//
// The encoding process is this test program again (support/KilledChild.h),
// so the killed process is a whole program, as the user's is.

#include "foundation/FPath.h"
#include "foundation/FTemporaryOutputFile.h"
#include "movie/CTMDirectShowBase.h"
#include "movie/TMMovieFile.h"
#include "support/KilledChild.h"
#include "MovieTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace movietest;
using testsupport::KilledChild;

constexpr char kJobVariable[] = "LUMITRA_KILLED_ENCODE_JOB";
constexpr char kOldBytes[] = "the old movie";

struct EncodeJob {
    std::string source, destination;
    bool named = false;
};

std::string Encode(const EncodeJob& job)
{
    return job.source + "\n" + job.destination + "\n" + (job.named ? "1" : "0");
}

bool Decode(const char* text, EncodeJob& job)
{
    if (!text)
        return false;
    std::istringstream in(text);
    std::string named;
    if (!std::getline(in, job.source) || !std::getline(in, job.destination) || !std::getline(in, named))
        return false;
    job.named = named == "1";
    return true;
}

class MovieKilledEncodeTest : public MovieTest {};

// The child's part: the encode of the job in the environment, until killed.
TEST_F(MovieKilledEncodeTest, ChildEncode)
{
    EncodeJob job;
    if (!Decode(KilledChild::Job(kJobVariable), job))
        GTEST_SKIP() << "run by the killed-encode case only";
    FTemporaryOutputFile::SetNamedOnly(job.named);
    PostedMessages posted;
    CTMEncodeData data;
    tkrmovie::CopyPath(data.szSourceFile, WidePath(job.source));
    tkrmovie::CopyPath(data.szDestFile, WidePath(job.destination));
    std::copy_n(u"rawvideo", 9, data.szVideoCompressor);
    std::copy_n(u"PCM", 4, data.szAudioCompressor);
    data.hNotifyWnd = reinterpret_cast<HWND>(TestOwner());
    CTMDirectShowBase encoder;
    ASSERT_TRUE(KilledChild::SayStarted(kJobVariable));
    ASSERT_EQ(encoder.EncodeFile(&data), 0);
    posted.WaitFor(1); // killed long before the end
    ADD_FAILURE() << "the encode ended before it was killed";
}

TEST_F(MovieKilledEncodeTest, AKilledEncodeLeavesTheOldFileAndNothingElse)
{
    const fs::path source = Write("long.avi", LongMovieShape());
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary, as on a file system without unnamed files" : "unnamed temporary");
        const fs::path folder = PathOf(named ? "named" : "unnamed");
        fs::create_directory(folder);
        testsupport::WriteFileBytes(folder / "out.avi", kOldBytes);
        {
            KilledChild child(kJobVariable, Encode({source.string(), (folder / "out.avi").string(), named}),
                              "MovieKilledEncodeTest.ChildEncode");
            ASSERT_TRUE(child.WaitForStart());
            const auto started = std::chrono::steady_clock::now();
            while (testsupport::BytesBeingWritten(child.Pid(), folder) <= 2000000) {
                ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "nothing written";
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            child.Kill();
        }
        EXPECT_EQ(testsupport::ReadFileBytes(folder / "out.avi"), kOldBytes);
        if (!named) {
            EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.avi"});
            continue;
        }
        // The next write into the folder takes the dead encode's hidden file away.
        ASSERT_EQ(NamesIn(folder).size(), 2u) << "the killed encode's hidden file";
        FTemporaryOutputFile next(PathFromNative((folder / "next.avi").string()), FTemporaryOutputFile::NativePath{});
        next.Commit();
        EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"next.avi", "out.avi"}));
    }
}

} // namespace
