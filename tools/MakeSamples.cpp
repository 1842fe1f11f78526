// Writes a sample folder: synthetic raw files with their ground truth, JPEG
// pictures with EXIF thumbnails and a Motion-JPEG movie.
//   make_samples <folder> [small|medium|large|all]...
//   make_samples --help
// One raw file per shot and size, "<shot>-<columns>x<rows>.kvr", and beside it
// "<same name>.truth.txt" with the chart's patches and true colours; JPEGs
// "IMG_0001.JPG" to "IMG_0004.JPG" (1600 x 1200, each turned another way by
// its EXIF orientation, with a 160 x 120 thumbnail); the movie "MOV_0001.AVI".

#include "support/MovieWriter.h"
#include "support/PictureFileBuilder.h"
#include "support/SyntheticCamera.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Written under a temporary name and renamed, so no half-written sample looks complete.
void WriteComplete(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path partial = path.string() + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file)
            throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, path);
}

void WritePictures(const std::filesystem::path& folder)
{
    const uint16_t orientations[] = {1, 6, 3, 8};
    for (int i = 0; i < 4; ++i) {
        ExifFields exif;
        exif.orientation = orientations[i];
        exif.thumbnail = QuarterJpeg(160, 120, nullptr, 80);
        exif.markFlag = i == 1 ? 1u : 0u;
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
        const std::filesystem::path path = folder / name;
        WriteComplete(path, QuarterJpeg(1600, 1200, &exif));
        std::printf("%s\n", path.c_str());
    }
}

void WriteMovieSample(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "MOV_0001.AVI";
    const std::filesystem::path partial = folder / "MOV_0001.AVI.partial";
    MovieShape shape;
    shape.frames = 30;
    WriteMovie(partial, shape);
    std::filesystem::rename(partial, path);
    std::printf("%s\n", path.c_str());
}

constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "usage: make_samples <folder> [small|medium|large|all|32mp|48mp]...\n"
    "Writes synthetic raw files of the three shots at each size asked for (small and medium when none\n"
    "is; all: small, medium and large; 32mp and 48mp, 6912 x 4608 and 8496 x 5664, only by name), each\n"
    "with its .truth.txt, four JPEG pictures with EXIF thumbnails and a Motion-JPEG movie into the\n"
    "folder, which it makes when needed. A folder whose name starts with \"-\" is written as ./-name.\n";

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    // An option mistaken for the folder would fill a folder of that name.
    const std::string first = argv[1];
    if (first.empty() || first[0] == '-') {
        std::fprintf(stderr, "make_samples: '%s' is not a folder name\n%s", argv[1], kUsage);
        return kUsageError;
    }
    const std::map<std::string, std::vector<SyntheticSize>> kSizeWords = {
        {"small", {SyntheticSize::Small}}, {"medium", {SyntheticSize::Medium}},
        {"large", {SyntheticSize::Large}}, {"all", {SyntheticSize::Small, SyntheticSize::Medium, SyntheticSize::Large}},
        {"32mp", {SyntheticSize::Mp32}},   {"48mp", {SyntheticSize::Mp48}},
    };
    std::vector<SyntheticSize> sizes;
    for (int i = 2; i < argc; ++i) {
        const auto found = kSizeWords.find(argv[i]);
        if (found == kSizeWords.end()) {
            std::fprintf(stderr, "make_samples: unknown size '%s'\n%s", argv[i], kUsage);
            return kUsageError;
        }
        sizes.insert(sizes.end(), found->second.begin(), found->second.end());
    }
    if (sizes.empty())
        sizes = {SyntheticSize::Small, SyntheticSize::Medium};
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const SyntheticSize size : sizes)
            for (const SyntheticShot shot :
                 {SyntheticShot::DaylightIso100, SyntheticShot::DaylightIso800Auto, SyntheticShot::TungstenIso100}) {
                SyntheticOptions options;
                options.shot = shot;
                options.size = size;
                const std::string name = ShotName(shot) + "-" + SizeName(size);
                // Written under a temporary name and renamed, so no half-written sample looks complete.
                const std::filesystem::path path = folder / (name + ".kvr");
                const std::filesystem::path partial = folder / (name + ".kvr.partial");
                const SyntheticTruth truth = WriteSyntheticRaw(partial, options);
                std::filesystem::rename(partial, path);
                std::ofstream text(folder / (name + ".truth.txt"), std::ios::trunc);
                text << DescribeTruth(truth);
                if (!text)
                    throw std::runtime_error("cannot write the truth of " + name);
                std::printf("%s\n", path.c_str());
            }
        WritePictures(folder);
        WriteMovieSample(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
