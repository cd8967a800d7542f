#include "common/error.h"
#include "compressor/driver.h"

int main(int argc, char** argv) {
    return common::run_main(argc, argv, compressor::run_murlox);
}
