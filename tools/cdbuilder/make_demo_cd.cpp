// make_demo_cd DIR [--lower-case]: writes the demo CD tree into DIR, with the
// names as a Linux mount of the CD shows them when --lower-case is given.
#include <string_view>

#include "common/error.h"
#include "tools/cdbuilder/cd_builder.h"

int main(int argc, char** argv) {
    return common::run_main([&] {
        bool lower_case = false;
        const char* dir = nullptr;
        for (int i = 1; i < argc; ++i) {
            if (std::string_view(argv[i]) == "--lower-case") {
                lower_case = true;
            } else if (dir == nullptr) {
                dir = argv[i];
            } else {
                dir = nullptr;
                break;
            }
        }
        if (dir == nullptr) common::fail("Usage : make_demo_cd DIR [--lower-case]\n");
        cdbuilder::CdDesc cd = cdbuilder::demo_cd();
        cd.lower_case_with_version = lower_case;
        cdbuilder::write_cd(dir, cd);
    });
}
