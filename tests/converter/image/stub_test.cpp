// The image reader of a build without libarchive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "converter/driver/cd_image.h"
#include "converter/driver/source_path.h"

namespace {

namespace fs = std::filesystem;

TEST(NoImageSupport, AnImageRootFailsWithItsMessage) {
    const fs::path dir = fs::temp_directory_path() / ("dravosk-image-stub-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path image = dir / "cd.iso";
    std::ofstream(image) << "not looked at";

    setenv("DRAVOSK_DRIVE_Q", image.c_str(), 1);
    try {
        converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI");
        ADD_FAILURE() << "no error";
    } catch (const common::FatalError& error) {
        EXPECT_STREQ(error.what(), "Error : CD images need a build with libarchive.\n");
    }
    EXPECT_THROW(converter::open_image_file(image, {"SIMDATA", "MISC", "TR1.TRI"}), common::FatalError);

    // A folder root and a missing root are unchanged: not found.
    setenv("DRAVOSK_DRIVE_Q", dir.c_str(), 1);
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI"), nullptr);
    setenv("DRAVOSK_DRIVE_Q", (dir / "missing.iso").c_str(), 1);
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI"), nullptr);
    unsetenv("DRAVOSK_DRIVE_Q");
    fs::remove_all(dir);
}

}  // namespace
