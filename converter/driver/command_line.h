// DRAVOSK's command line: with no arguments, the dialogue; --cd (or a lone
// path), --drive and --out run it without the prompt or into another folder.
#pragma once

#include <string>
#include <vector>

namespace converter {

// The program: `args` excludes the program name; the drive letter, when asked
// for, is read from standard input.
void run_dravosk(const std::vector<std::string>& args);

}  // namespace converter
