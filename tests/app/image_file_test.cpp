// An image file given with --image: read whole when opened, named by its
// digest, and refused with a reason when it is not a readable regular file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/image/image_file.h"
#include "app/image/sha256.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own under the system's temporary one, made before the test
// body and removed with its contents afterwards.
class ImageFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the fixture's address together keep tests from sharing files.
        dir = fs::temp_directory_path() / (std::string("kyva-image-file-") + info->name() + "-" +
                                           std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        // With an error_code, remove_all reports a failure instead of throwing, so a failed
        // cleanup cannot fail the test.
        fs::remove_all(dir, ignored);
    }
    std::string Write(const char *name, const std::string &bytes) {
        const fs::path path = dir / name;
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the path is returned. Writing the same name again truncates
        // the old file first.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    fs::path dir;
};

TEST_F(ImageFileTest, KeepsTheBytesReadWhateverBecomesOfTheFile) {
    std::string bytes(70000, '\0');
    // Adding i >> 8 shifts the pattern by one every 256 bytes: byte 0 is 0, byte 256 is 1 and byte
    // 4096 is 16, so a block read from the wrong offset shows.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7 + (i >> 8)); // every value, no page-sized repeats
    const std::string path = Write("image.bin", bytes);
    ImageFile image;
    std::string error;
    ASSERT_EQ(image.Open(path, &error), ImageFile::Result::Ok) << error;
    ASSERT_EQ(image.Size(), bytes.size());
    EXPECT_EQ(image.Sha256(),
              Sha256Hex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    // Rewritten in place, then cut short: the bytes read stay as they were.
    Write("image.bin", std::string(bytes.size(), 'x'));
    // The cut comes after the same-length rewrite, so Data() must still give all 70000 bytes when
    // the file has only 10.
    fs::resize_file(path, 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(image.Data()), image.Size()), bytes);
}

TEST_F(ImageFileTest, AnEmptyFileGivesNoBytes) {
    ImageFile image;
    std::string error;
    ASSERT_EQ(image.Open(Write("empty.bin", ""), &error), ImageFile::Result::Ok) << error;
    EXPECT_EQ(image.Size(), 0u);
    EXPECT_EQ(image.Sha256(), Sha256Hex(nullptr, 0));
}

TEST_F(ImageFileTest, WhatIsNoReadableFileIsRefusedWithItsName) {
    const std::string missing = (dir / "missing.bin").string();
    const std::string directory = dir.string();
    for (const std::string &path : {missing, directory}) {
        ImageFile image;
        std::string error;
        EXPECT_EQ(image.Open(path, &error), ImageFile::Result::Unreadable) << path;
        // Searching back from position 0 can match only at the start, so this checks that the
        // message begins with the path.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), path.size() + 2) << "no reason given";
        EXPECT_EQ(image.Size(), 0u);
        EXPECT_EQ(image.Data(), nullptr);
    }
}

} // namespace
