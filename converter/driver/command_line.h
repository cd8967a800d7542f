// DRAVOSK's command line: with no arguments, the dialogue; --cd, --drive and
// --out run it without the prompt or into another folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace converter {

// The program: `args` excludes the program name; the drive letter, when asked
// for, is read from `input`.
void run_dravosk(const std::vector<std::string>& args, std::FILE* input);

}  // namespace converter
