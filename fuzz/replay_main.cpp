// Replays fuzz inputs without libFuzzer: every file named on the command line,
// or every file in a directory named there, through the target's entry point.
// A path that does not exist, a file that cannot be read, or a run that finds
// no input at all fails, so that a replay never passes without replaying.
// Files whose names begin with a dot (the .keep of an empty folder) are not
// inputs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

bool is_input(const fs::path& path) {
    return path.filename().string().rfind('.', 0) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s FILE|DIR...\n", argv[0]);
        return 2;
    }
    size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path path = argv[i];
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const auto& entry : fs::directory_iterator(path)) {
                if (!entry.is_regular_file() || !is_input(entry.path())) continue;
                ok = replay(entry.path()) && ok;
                ++count;
            }
        } else if (fs::exists(path, error)) {
            ok = replay(path) && ok;
            ++count;
        } else {
            std::fprintf(stderr, "replay: %s does not exist\n", path.string().c_str());
            ok = false;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    if (count == 0) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    return ok ? 0 : 1;
}
