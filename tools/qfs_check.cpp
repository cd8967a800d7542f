// qfs_check STREAM ORIGINAL: decodes the QFS stream strictly and compares it
// with the file it was made from. One line on standard output; exit status 0
// when the stream is sound and gives back ORIGINAL byte for byte, else 1.
#include <string>
#include <vector>

#include "common/error.h"
#include "common/input_file.h"
#include "common/system.h"
#include "qfs/qfs_decoder.h"

namespace {

std::vector<uint8_t> read_file(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!common::read_whole_file(name, bytes, &reason)) {
        common::fail(common::format("Error : cannot open %s: %s.\n", name.c_str(), reason.c_str()));
    }
    return bytes;
}

void check(const std::string& stream_name, const std::string& original_name) {
    const std::vector<uint8_t> stream = read_file(stream_name);
    const std::vector<uint8_t> original = read_file(original_name);
    const qfs::DecodeResult result = qfs::decode_qfs(stream);
    if (!result.ok) {
        common::fail(common::format("%s: bad stream at offset %zu: %s.\n", stream_name.c_str(), result.error_offset,
                                    result.error.c_str()));
    }
    if (result.data.size() != original.size()) {
        common::fail(common::format("%s: decodes to %zu bytes, %s has %zu.\n", stream_name.c_str(), result.data.size(),
                                    original_name.c_str(), original.size()));
    }
    for (size_t i = 0; i < original.size(); ++i) {
        if (result.data[i] != original[i]) {
            common::fail(common::format("%s: decoded byte %zu differs from %s.\n", stream_name.c_str(), i,
                                        original_name.c_str()));
        }
    }
    common::print(common::format(
        "%s: ok, %zu bytes in %zu (%.2f:1), same as %s.\n", stream_name.c_str(), original.size(), stream.size(),
        stream.empty() ? 0.0 : static_cast<double>(original.size()) / stream.size(), original_name.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
    return common::run_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() < 2) common::fail("Usage: qfs_check STREAM ORIGINAL\n");
        check(args[0], args[1]);
    });
}
