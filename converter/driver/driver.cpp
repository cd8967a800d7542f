#include "converter/driver/driver.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/system.h"
#include "converter/col/col_writer.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "converter/source/source_path.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"

namespace converter {

namespace {

using common::format;
using common::print;

// The most of an answer line that is read; the rest of a longer line is left
// unread, so that no input keeps the dialogue reading.
constexpr int kMaxAnswerBytes = 4096;

// The first character of the answer, or nothing for an empty line (also one
// ended by CR LF) or the end of input; the rest of the line, up to
// kMaxAnswerBytes in all, is consumed and ignored.
std::string read_drive_letter(std::FILE* input) {
    std::string letter;
    const int first = std::fgetc(input);
    if (first == EOF || first == '\n') return letter;
    int read = 1;
    if (first == '\r') {
        // A line ended by CR LF: the CR is the end of the answer, not a letter.
        const int next = std::fgetc(input);
        if (next == EOF || next == '\n') return letter;
        std::ungetc(next, input);
    }
    if (first != '\0') letter.push_back(static_cast<char>(first));
    for (int c = 0; read < kMaxAnswerBytes && c != EOF && c != '\n'; ++read) {
        c = std::fgetc(input);
    }
    return letter;
}

// The first character of an answer given on the command line, as
// read_drive_letter takes it from a typed line.
std::string first_character(const std::string& answer) {
    return answer.empty() ? std::string() : answer.substr(0, 1);
}

// Writes `rest` into source_path after its first character: the drive letter
// stays in place for every source file of the run.
std::unique_ptr<common::InputFile> open_source(ConverterState& state, const std::string& rest) {
    state.source_path.resize(state.source_path.empty() ? 0 : 1);
    if (!state.source_path.empty()) state.source_path += rest;
    std::string explanation;
    auto file = open_source_path(state.source_path, state.cd_root, &explanation);
    if (!file) {
        // The message says "not found" for every cause; standard error says which.
        common::warn("DRAVOSK: " + explanation + "\n");
        common::fail(format("Error : track file %s not found.\n", state.source_path.c_str()));
    }
    return file;
}

std::unique_ptr<common::InputFile> open_fam(ConverterState& state, int32_t track_number) {
    return open_source(state, format(":\\SIMDATA\\TRACKFAM\\TR%d_001.FAM", track_number));
}

// NAME.EXT in the output folder.
std::string output_path(const ConverterState& state, const std::string& file_name) {
    if (state.output_dir.empty()) return file_name;
    return common::path_text(common::path_from_text(state.output_dir) / common::path_from_text(file_name));
}

// A path as a command line takes it as one argument: quoted when it holds a
// blank or a character a shell treats on its own.
std::string command_word(const std::string& path) {
    constexpr std::string_view kSpecial = " \t\"'&|;<>()$`!*?[]{}^%~#";
#ifdef _WIN32
    if (path.find_first_of(kSpecial) == std::string::npos) return path;
#else
    if (path.find_first_of(kSpecial) == std::string::npos && path.find('\\') == std::string::npos) return path;
    // Between double quotes a POSIX shell still expands $, ` and ! and takes
    // \ and " as its own: such a path goes between single quotes, each ' in it
    // ending them and starting them again.
    if (path.find_first_of("$`!\\\"") != std::string::npos) {
        std::string word = "'";
        for (const char c : path)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }
#endif
    return "\"" + path + "\"";
}

// The hint's command; with --out it names the files in that folder.
std::string compress_hint(const ConverterState& state, const std::string& name) {
    if (!state.hint_names_output_dir) return format("MURLOX %s.FSH %s.QFS\n", name.c_str(), name.c_str());
    return "MURLOX " + command_word(output_path(state, name + ".FSH")) + " " +
           command_word(output_path(state, name + ".QFS")) + "\n";
}

// The output folder as an absolute path, without a separator at its end.
std::string absolute_output_folder(const ConverterState& state) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = common::path_from_text(state.output_dir.empty() ? std::string(".") : state.output_dir);
    fs::path absolute = fs::absolute(folder, error);
    if (error) absolute = folder;
    absolute = absolute.lexically_normal();
    if (absolute.filename().empty() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    return common::path_text(absolute);
}

std::unique_ptr<common::OutputFile> create_fsh(const ConverterState& state, const std::string& name) {
    return common::OutputFile::create(output_path(state, name + ".FSH"));
}

// A bank longer than its int32 fields can say is refused before any byte of it
// is written.
void check_fsh_size(const ConverterState& state, const std::string& name) {
    if (state.fam.fsh_size > kMaxFshSize) {
        common::fail(format("Error : texture bank %s.FSH would be %lld bytes, more than an FSH file can hold.\n",
                            name.c_str(), static_cast<long long>(state.fam.fsh_size)));
    }
}

void warn_if_too_large_to_compress(const ConverterState& state, const std::string& name) {
    if (state.fam.fsh_size > kMaxCompressedFshSize) {
        common::warn(format("DRAVOSK: warning: %s.FSH is %lld bytes; MURLOX compresses at most %lld.\n", name.c_str(),
                            static_cast<long long>(state.fam.fsh_size), static_cast<long long>(kMaxCompressedFshSize)));
    }
}

}  // namespace

void convert_track(ConverterState& state, const std::string& name, int32_t track_number) {
    {
        auto tri = open_source(state, format(":\\SIMDATA\\MISC\\TR%d.TRI", track_number));
        load_tri(state, *tri);
        print(format("Creating %s.TRK\n", name.c_str()));
        state.slots.max_texture_id = 0;
        auto trk = common::OutputFile::create(output_path(state, name + ".TRK"));
        write_trk(state, *tri, *trk);
        tri.reset();
        trk->close();
    }
    {
        print(format("Creating %s.COL\n", name.c_str()));
        auto col = common::OutputFile::create(output_path(state, name + ".COL"));
        write_col(state, *col);
        col->close();
    }
    auto fam = open_fam(state, track_number);
    print(format("Creating %s.FSH\n", name.c_str()));
    print("After conversion is finished, compress this file by running\n");
    print(compress_hint(state, name));
    auto fsh = create_fsh(state, name);
    read_fam_directory(state, *fam);
    read_texture_sizes(state, *fam);
    check_fsh_size(state, name);
    write_fsh(state, *fam, *fsh, track_number);
    fam.reset();
    fsh->close();
    warn_if_too_large_to_compress(state, name);
}

void run_converter(ConverterState& state, std::FILE* input, const std::optional<std::string>& answer) {
    print("KARVELD TRACK CONVERTER - Version 0.13 (Nov 4, 1997)\n");
    print("\n");
    if (answer) {
        state.source_path = first_character(*answer);
    } else {
        print("What drive letter contains the original first edition CDROM ? ");
        common::flush_console();
        state.source_path = read_drive_letter(input);
    }
    // Said once, so that a user who did not choose the folder finds the files.
    common::flush_console();
    common::warn("DRAVOSK: writing the files into " + absolute_output_folder(state) + "\n");
    for (const Track& track : kTracks) {
        state.track_number = track.number;
        convert_track(state, track.name, track.number);
    }
}

}  // namespace converter
