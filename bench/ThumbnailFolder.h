#pragma once
// A browser folder for the benchmarks, made once per run in a temporary
// folder: raw files of the synthetic camera with embedded previews and
// camera-sized JPEGs (6000 x 4000) with EXIF thumbnails (hard links to one
// file of each kind; the camera JPEGs of CameraJpegFolder each a file of its
// own), with where each file's embedded thumbnail lies; and
// libjpeg-turbo decoding such a thumbnail on its own, the benchmarks' plain
// reference, and Debian's vipsthumbnail making thumbnails of a folder, their
// reference for a whole folder.

#include "shell/facade/KVR_EmbeddedImages.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FIStorageClass.h"
#include "support/BrowserFolder.h"
#include "support/BuildTree.h"
#include "support/ImageFileTest.h"
#include "support/JpegEncoder.h"

#include <jpeglib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace benchfolder {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The sizes of the two kinds' thumbnails, as decoded.
constexpr int kRawThumbnailWidth = 221;
constexpr int kRawThumbnailHeight = 147;
constexpr int kJpegThumbnailWidth = 160;
constexpr int kJpegThumbnailHeight = 120;

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "benchmark: %s\n", what);
    std::abort();
}

// Where a file's embedded thumbnail lies (or the whole file, for a JPEG
// without one), and the scale its quick picture is decoded at.
struct Thumbnail {
    fs::path path;
    long offset = 0;
    long length = 0;
    unsigned scaleDenominator = 1;
};

// "KVR_1000.kvr" ... and "IMG_1000.JPG" ..., filesOfEachKind of each, in the
// folder "folder" of a temporary folder; thumbnails in that order, taking
// turns between the kinds. With rawPrefix "IMG_" the two kinds take turns in
// the folder's name order too.
struct ThumbnailFolder {
    testsupport::TempDir dir;
    fs::path folder;
    std::vector<Thumbnail> thumbnails;

    explicit ThumbnailFolder(int filesOfEachKind, const std::string& rawPrefix = "KVR_")
    {
        constexpr int kCameraWidth = 6000;
        constexpr int kCameraHeight = 4000;
        InitStorageClasses();
        SetColorProfileProgramPath(testsupport::BuildTreeProgramPath());
        folder = dir.Path() / "folder";
        fs::create_directory(folder);

        const testsupport::SyntheticRaw raw = testsupport::MakeSyntheticRaw();
        const fs::path rawFile = dir.Path() / "camera.kvr";
        raw.file.WriteTo(rawFile);
        int offset = 0;
        int length = 0;
        FILE* file = std::fopen(rawFile.c_str(), "rb");
        if (!file || KVR_FindEmbeddedImage(file, kEmbeddedThumbnail, &offset, &length) != kEmbeddedSmallJpeg) {
            Fail("the raw file has no small embedded JPEG");
        }
        std::fclose(file);
        // The section's picture bytes follow its 28-byte header.
        const Thumbnail rawThumbnail{rawFile, offset + 28, length - 28};
        const std::string rawBytes = testsupport::ReadFileBytes(rawFile);
        if (size_t(offset) + 30 > rawBytes.size() || uint8_t(rawBytes[size_t(offset) + 28]) != 0xFF ||
            uint8_t(rawBytes[size_t(offset) + 29]) != 0xD8) {
            Fail("the small JPEG does not start behind its section header");
        }

        testsupport::JpegEncodeOptions options;
        options.quality = 90;
        const Bytes plain = testsupport::EncodeJpeg(testsupport::PhotoLikeRgb(kCameraWidth, kCameraHeight),
                                                    kCameraWidth, kCameraHeight, 3, options);
        testsupport::ExifFields fields;
        fields.orientation = 1;
        fields.markFlag = 0;
        fields.thumbnail = testsupport::QuarterJpeg(kJpegThumbnailWidth, kJpegThumbnailHeight);
        const Bytes camera =
            testsupport::InsertSegment(plain, 0xE1, testsupport::ExifApp1Data(testsupport::BuildExifStructure(fields)));
        const fs::path jpegFile = dir.Path() / "camera.jpg";
        testsupport::WriteBytes(jpegFile, camera);
        const auto at = std::search(camera.begin(), camera.end(), fields.thumbnail.begin(), fields.thumbnail.end());
        if (at == camera.end())
            Fail("the thumbnail is not in the JPEG");
        const Thumbnail jpegThumbnail{jpegFile, long(at - camera.begin()), long(fields.thumbnail.size())};

        for (int i = 0; i < filesOfEachKind; ++i) {
            const std::string number = std::to_string(1000 + i);
            fs::create_hard_link(rawFile, folder / (rawPrefix + number + ".kvr"));
            fs::create_hard_link(jpegFile, folder / ("IMG_" + number + ".JPG"));
            thumbnails.push_back({folder / (rawPrefix + number + ".kvr"), rawThumbnail.offset, rawThumbnail.length});
            thumbnails.push_back({folder / ("IMG_" + number + ".JPG"), jpegThumbnail.offset, jpegThumbnail.length});
        }
    }

    // The thumbnail of a file of the folder (null: not one of them).
    const Thumbnail* Find(const fs::path& path) const
    {
        for (const Thumbnail& thumbnail : thumbnails) {
            if (thumbnail.path == path)
                return &thumbnail;
        }
        return nullptr;
    }
};

// "IMG_00000.JPG" ... : files small JPEGs of 640 x 480 without an EXIF
// thumbnail, as a phone or a web download gives them (links to a few files),
// in the folder "folder" of a temporary folder. Their quick pictures are the
// files decoded at a quarter (160 x 120).
struct SmallJpegFolder {
    testsupport::TempDir dir;
    fs::path folder;
    std::vector<Thumbnail> thumbnails;

    explicit SmallJpegFolder(int files)
    {
        constexpr int kWidth = 640;
        constexpr int kHeight = 480;
        constexpr int kSources = 8;
        InitStorageClasses();
        SetColorProfileProgramPath(testsupport::BuildTreeProgramPath());
        folder = dir.Path() / "folder";
        fs::create_directory(folder);
        std::vector<fs::path> sources;
        const Bytes pixels = testsupport::PhotoLikeRgb(kWidth, kHeight);
        for (int k = 0; k < kSources; ++k) {
            testsupport::JpegEncodeOptions options;
            options.quality = 60 + 4 * k;
            const fs::path source = dir.Path() / ("small" + std::to_string(k) + ".jpg");
            testsupport::WriteBytes(source, testsupport::EncodeJpeg(pixels, kWidth, kHeight, 3, options));
            sources.push_back(source);
        }
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
            fs::create_hard_link(sources[size_t(i % kSources)], folder / name);
            thumbnails.push_back({folder / name, 0, long(fs::file_size(folder / name)), 4});
        }
    }
};

// "IMG_1000.JPG" ... : files camera-sized JPEGs (6000 x 4000) in the folder
// "folder" of a temporary folder, every other one with an EXIF thumbnail of
// 160 x thumbnailHeight (in name order: with, without, with, ...), each its
// own file with its own picture (a textured scene shifted by the file's
// number), written by the project's writers on a few threads; paths in name
// order. grain adds that much more sensor-like noise to each value (0 to
// grain - 1), which makes the files larger, as a camera's textured scenes at
// a high quality are (32 gives about 8 MB).
struct CameraJpegFolder {
    testsupport::TempDir dir;
    fs::path folder;
    std::vector<fs::path> paths;
    std::uint64_t bytes = 0; // of every file

    explicit CameraJpegFolder(int files, int thumbnailHeight = kJpegThumbnailHeight, int grain = 0)
    {
        constexpr int kWriters = 3;
        InitStorageClasses();
        SetColorProfileProgramPath(testsupport::BuildTreeProgramPath());
        folder = dir.Path() / "folder";
        fs::create_directory(folder);
        Bytes pixels = testsupport::PhotoLikeRgb(kCameraWidth, kCameraHeight);
        uint32_t state = 2463534242u;
        for (size_t i = 0; grain > 0 && i < pixels.size(); ++i) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            pixels[i] = uint8_t(std::min(255u, pixels[i] + state % unsigned(grain)));
        }
        testsupport::ExifFields fields;
        fields.orientation = 1;
        fields.markFlag = 0;
        fields.thumbnail = testsupport::QuarterJpeg(kJpegThumbnailWidth, thumbnailHeight);
        const Bytes app1 = testsupport::ExifApp1Data(testsupport::BuildExifStructure(fields));
        for (int i = 0; i < files; ++i)
            paths.push_back(folder / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                Bytes shifted(pixels.size());
                for (int i = w; i < files; i += kWriters) {
                    testsupport::JpegEncodeOptions options;
                    options.quality = 88 + i % 4;
                    Bytes jpeg =
                        testsupport::EncodeJpeg(Shifted(pixels, i, shifted), kCameraWidth, kCameraHeight, 3, options);
                    if (i % 2 == 0)
                        jpeg = testsupport::InsertSegment(jpeg, 0xE1, app1);
                    testsupport::WriteBytes(paths[size_t(i)], jpeg);
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        for (const fs::path& path : paths)
            bytes += fs::file_size(path);
    }

private:
    static constexpr int kCameraWidth = 6000;
    static constexpr int kCameraHeight = 4000;

    // The scene moved by a number of rows and columns of its own for each
    // file (wrapping round), so that no two files hold the same picture.
    static const Bytes& Shifted(const Bytes& pixels, int file, Bytes& out)
    {
        const size_t row = size_t(kCameraWidth) * 3;
        const size_t down = size_t(file * 7 % kCameraHeight);
        const size_t across = size_t(file * 13 % kCameraWidth) * 3;
        for (size_t y = 0; y < size_t(kCameraHeight); ++y) {
            const uint8_t* from = pixels.data() + ((y + down) % size_t(kCameraHeight)) * row;
            uint8_t* to = out.data() + y * row;
            std::copy(from + across, from + row, to);
            std::copy(from, from + across, to + row - across);
        }
        return out;
    }
};

// libjpeg-turbo on its own: the thumbnail's bytes read from the file and
// decoded at its scale into 24-bit rows; the pixel count.
inline size_t PlainDecode(const Thumbnail& thumbnail, Bytes& rows)
{
    Bytes bytes(size_t(thumbnail.length));
    FILE* file = std::fopen(thumbnail.path.c_str(), "rb");
    if (!file)
        return 0;
    std::fseek(file, thumbnail.offset, SEEK_SET);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (read != bytes.size())
        return 0;
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    info.scale_num = 1;
    info.scale_denom = thumbnail.scaleDenominator;
    jpeg_start_decompress(&info);
    const size_t stride = (size_t(info.output_width) * 3 + 3) / 4 * 4;
    rows.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    const size_t pixels = size_t(info.output_width) * info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// The processor seconds (user and system, every thread) vipsthumbnail takes
// to make pictures of the side from the files into the folder, as the system
// counts them for the child process; negative when it cannot be run (Debian's
// package libvips-tools brings it).
inline double VipsThumbnailSeconds(const std::vector<fs::path>& files, int side, const fs::path& out)
{
    std::vector<std::string> arguments = {"vipsthumbnail", "--size", std::to_string(side), "-o",
                                          (out / "%s.jpg").string()};
    for (const fs::path& file : files)
        arguments.push_back(file.string());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The long side of a JPEG file's picture; 0 when it cannot be read.
inline int JpegLongSide(const fs::path& path)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const bool read = bytes.size() > 2 && jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    const int side = read ? int(std::max(info.image_width, info.image_height)) : 0;
    jpeg_destroy_decompress(&info);
    return side;
}

} // namespace benchfolder
