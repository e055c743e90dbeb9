// The developer screenshot: a binary PPM of the frame whose base matches
// KORVALDEN_SHOT_BASE, one pixel per low-resolution pixel. The switches are
// read once per process, so this program sets them before anything runs.
#include "video_support.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// ctest runs each test of this program in a process of its own, side by side:
// one file per process.
const std::string kShotPath = videotest::outputPath("shot_" + std::to_string(getpid()) + ".ppm");
const bool kSwitchesSet = [] {
    std::remove(kShotPath.c_str());
    setenv("KORVALDEN_SHOT_BASE", "78000", 1);
    setenv("KORVALDEN_SHOT_PATH", kShotPath.c_str(), 1);
    return true;
}();

// The pixels of a colour PPM (416 columns, one per low-resolution pixel,
// after the header) that differ from the frame's pixel at twice their place.
int halfSizeMismatches(const std::vector<std::uint8_t> &ppm, std::size_t header,
                       const std::vector<std::uint32_t> &frame, int width, int rows)
{
    int bad = 0;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < 416; x++) {
            const std::uint8_t *p = ppm.data() + header + (std::size_t(y) * 416 + std::size_t(x)) * 3;
            if (!(videotest::Rgb{p[0], p[1], p[2]} == videotest::pixelAt(frame, width, 2 * x, 2 * y))) bad++;
        }
    return bad;
}

TEST(VideoScreenshot, WritesThePpmOfTheFrameWithTheChosenBaseOnce)
{
    ASSERT_TRUE(kSwitchesSet);
    videotest::Machine mc(0);
    ASSERT_TRUE(mc.loaded);
    mc.start(videotest::fixture("video_planes"));
    mc.ram()[0x9000] = 0;
    // Frames shown before the program moved the screen have base 0: no file.
    mc.frames(1);
    EXPECT_TRUE(videotest::readFile(kShotPath).empty());
    int n = 0;
    for (; n < 20 && videotest::readFile(kShotPath).empty(); n++) mc.frames(1);
    std::vector<std::uint8_t> ppm = videotest::readFile(kShotPath);
    ASSERT_FALSE(ppm.empty());

    // The file holds the frame just handed out.
    int w = 0, h = 0;
    std::vector<std::uint32_t> frame = mc.frame(&w, &h);
    const std::string header = "P6\n416 276\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + std::size_t(416) * 276 * 3);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + std::ptrdiff_t(header.size())), header);
    EXPECT_EQ(halfSizeMismatches(ppm, header.size(), frame, w, 276), 0);

    // Once: later frames with the same base leave the file alone.
    std::remove(kShotPath.c_str());
    mc.frames(3);
    EXPECT_TRUE(videotest::readFile(kShotPath).empty());
    std::remove(kShotPath.c_str());
}

TEST(VideoScreenshot, SixtyHertzFrameHasOnlyItsOwnRows)
{
    ASSERT_TRUE(kSwitchesSet);
    std::remove(kShotPath.c_str());
    videotest::Machine mc(0);
    ASSERT_TRUE(mc.loaded);
    mc.start(videotest::fixture("video_planes"));
    mc.ram()[0x9000] = 0;
    // 60 Hz from the next frame on, the first one with the chosen base; the
    // rows below its 516 hold an older frame and stay out of the file.
    mc.m.write8(0xFF820A, 0);
    for (int n = 0; n < 20 && videotest::readFile(kShotPath).empty(); n++) mc.frames(1);
    std::vector<std::uint8_t> ppm = videotest::readFile(kShotPath);
    int w = 0, h = 0;
    std::vector<std::uint32_t> frame = mc.frame(&w, &h);
    ASSERT_EQ(w, 832);
    ASSERT_EQ(h, 516);
    const std::string header = "P6\n416 258\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + std::size_t(416) * 258 * 3);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + std::ptrdiff_t(header.size())), header);
    EXPECT_EQ(halfSizeMismatches(ppm, header.size(), frame, w, 258), 0);
    std::remove(kShotPath.c_str());
}

TEST(VideoScreenshot, MonochromeFrameIsWrittenAt640x400)
{
    ASSERT_TRUE(kSwitchesSet);
    std::remove(kShotPath.c_str());
    videotest::Machine mc(1);
    ASSERT_TRUE(mc.loaded);
    mc.start(videotest::fixture("video_planes"));
    mc.ram()[0x9000] = 2;
    for (int n = 0; n < 20 && videotest::readFile(kShotPath).empty(); n++) mc.frames(1);
    std::vector<std::uint8_t> ppm = videotest::readFile(kShotPath);
    int w = 0, h = 0;
    std::vector<std::uint32_t> frame = mc.frame(&w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    const std::string header = "P6\n640 400\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + std::size_t(640) * 400 * 3);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + std::ptrdiff_t(header.size())), header);
    int bad = 0, white = 0;
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 640; x++) {
            const std::uint8_t *p = ppm.data() + header.size() + (std::size_t(y) * 640 + std::size_t(x)) * 3;
            videotest::Rgb got{p[0], p[1], p[2]};
            if (!(got == videotest::pixelAt(frame, w, x, y))) bad++;
            if (got == videotest::Rgb{255, 255, 255}) white++;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(white, 0);
    EXPECT_LT(white, 640 * 400) << "the picture, not a blank page";
    std::remove(kShotPath.c_str());
}

} // namespace
