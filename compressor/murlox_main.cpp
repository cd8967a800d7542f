#include "common/error.h"
#include "compressor/driver.h"

int main(int argc, char** argv) {
    return common::run_main([&] { compressor::run_murlox(argc, argv); });
}
