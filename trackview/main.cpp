#include "common/error.h"
#include "trackview/commands.h"

int main(int argc, char** argv) {
    return common::run_main(argc, argv, trackview::run_trackview);
}
