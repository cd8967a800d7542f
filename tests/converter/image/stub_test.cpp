// The image reader of a build without libarchive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "common/system.h"
#include "converter/driver/cd_image.h"
#include "converter/driver/source_path.h"

namespace {

namespace fs = std::filesystem;

TEST(NoImageSupport, AnImageRootFailsWithItsMessage) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("dravosk-image-stub-" + std::to_string(common::process_id()));
    fs::create_directories(dir);
    const fs::path image = dir / "cd.iso";
    // The content is no valid image, so the error expected below can't depend on reading one.
    std::ofstream(image) << "not looked at";

    common::set_environment("DRAVOSK_DRIVE_Q", common::path_text(image));
    try {
        converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI");
        ADD_FAILURE() << "no error";
    } catch (const common::FatalError& error) {
        EXPECT_STREQ(error.what(), "Error : CD images need a build with libarchive.\n");
    }
    // Opening the image directly must fail as well, without the drive variable and the path lookup
    // in between.
    EXPECT_THROW(converter::open_image_file(image, {"SIMDATA", "MISC", "TR1.TRI"}), common::FatalError);

    // A folder root and a missing root are unchanged: not found.
    common::set_environment("DRAVOSK_DRIVE_Q", common::path_text(dir));
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI"), nullptr);
    common::set_environment("DRAVOSK_DRIVE_Q", common::path_text(dir / "missing.iso"));
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI"), nullptr);
    // The environment belongs to the whole process, so the variable is cleared before later tests
    // could see a root that no longer exists.
    common::set_environment("DRAVOSK_DRIVE_Q", std::nullopt);
    fs::remove_all(dir);
}

}  // namespace
