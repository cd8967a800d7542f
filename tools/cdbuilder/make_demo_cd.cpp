// make_demo_cd DIR [--lower-case]: writes the demo CD tree into DIR, with the
// names as a Linux mount of the CD shows them when --lower-case is given.
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/system.h"
#include "tools/cdbuilder/cd_builder.h"

int main(int argc, char** argv) {
    return common::run_main(argc, argv, [](const std::vector<std::string>& args) {
        bool lower_case = false;
        std::optional<std::string> dir;
        bool extra = false;
        for (const std::string& arg : args) {
            if (arg == "--lower-case") {
                lower_case = true;
            } else if (!dir) {
                dir = arg;
            } else {
                extra = true;
            }
        }
        if (!dir || extra) common::fail("Usage : make_demo_cd DIR [--lower-case]\n");
        cdbuilder::CdDesc cd = cdbuilder::demo_cd();
        cd.lower_case_with_version = lower_case;
        cdbuilder::write_cd(common::path_from_text(*dir), cd);
    });
}
