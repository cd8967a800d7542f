/*
 * Puts a CdDesc on disk: write_cd takes each described file's relative path from tri_path or
 * fam_path and its bytes from build_tri or build_fam, then has write_file create the directories
 * and the file.
 */
#include <string>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/system.h"
#include "tools/cdbuilder/cd_builder.h"

namespace cdbuilder {

namespace fs = std::filesystem;

namespace {

void check_track(int track) {
    if (track < 1 || track > 4) common::fail(common::format("There is no track %d on the CD.\n", track));
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // With an error_code, create_directories reports failure here instead of throwing
    // filesystem_error, so the message can name the directory; one that already exists is no
    // error.
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        common::fail(common::format("Error : cannot create %s: %s.\n", common::path_text(path.parent_path()).c_str(),
                                    error.message().c_str()));
    }
    auto file = common::OutputFile::create(common::path_text(path));
    file->write(bytes);
    file->close();
}

}  // namespace

fs::path tri_path(int track, bool lower_case_with_version) {
    check_track(track);
    if (lower_case_with_version) return fs::path("simdata") / "misc" / common::format("tr%d.tri;1", track);
    return fs::path("SIMDATA") / "MISC" / common::format("TR%d.TRI", track);
}

fs::path fam_path(int track, bool lower_case_with_version) {
    check_track(track);
    if (lower_case_with_version) return fs::path("simdata") / "trackfam" / common::format("tr%d_001.fam;1", track);
    return fs::path("SIMDATA") / "TRACKFAM" / common::format("TR%d_001.FAM", track);
}

void write_cd(const fs::path& root, const CdDesc& cd) {
    for (int track = 1; track <= 4; ++track) {
        // Tracks count from 1, the arrays from 0: track 4 is tri[3].
        const auto& tri = cd.tri[track - 1];
        // The bytes are built before write_file starts, so a description that throws creates no
        // directory or file of its own, while files already written stay.
        if (tri) write_file(root / tri_path(track, cd.lower_case_with_version), build_tri(*tri));
        const auto& fam = cd.fam[track - 1];
        if (fam) write_file(root / fam_path(track, cd.lower_case_with_version), build_fam(*fam));
    }
}

}  // namespace cdbuilder
