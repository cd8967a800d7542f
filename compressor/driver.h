// The MURLOX driver: reads the whole input, writes the QFS header, walks the
// input with the match finder and emit_command, and ends the stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/input_file.h"
#include "compressor/compressor_state.h"

namespace compressor {

enum class Progress { kPrint, kSilent };

// Reads all of `file` into state.input_buf. "Error : NAME is too large: ..." for
// more than kMaxInputSize bytes, "BUG FILESIZE %d %d\n" for a short read.
void load_input(CompressorState& state, common::InputFile& file, const std::string& name);

// Writes the header and every command of the stream of state.input_buf to
// state.out_file; with Progress::kPrint, "%d " at every position the walk stops
// at whose low 8 bits are 0.
void compress(CompressorState& state, Progress progress);

// The whole stream of `input`, in memory.
std::vector<uint8_t> compress_bytes(std::span<const uint8_t> input);

// The name --each writes FILE's stream into: .FSH becomes .QFS, .fsh becomes
// .qfs, and any other name gets .QFS added.
std::string each_output_name(const std::string& input_name);

// The program: MURLOX [-q] [--force] INFILE OUTFILE, MURLOX [-q] [--force]
// --each FILE..., or --help or --version. `args` excludes the program name.
void run_murlox(const std::vector<std::string>& args);

}  // namespace compressor
