// emit_command: writes the pending literals and one copy command, or the end
// command, to the QFS stream.
#pragma once

#include "compressor/compressor_state.h"

namespace compressor {

// Writes the literals pending from literal_start up to encode_pos, in literal
// runs of up to 112 bytes, then either the copy of bestlen bytes from bestoffs
// back (carrying the last 0 to 3 literals; encode_pos and literal_start move
// past the copy) or, when bestlen is 0, the end command with those literals.
// A copy that no form holds is fatal: "What happened ? bestlen = %d bestoffs = %d\n".
void emit_command(CompressorState& state);

}  // namespace compressor
