#include <memory>

#include "common/error.h"
#include "converter/driver/driver.h"

int main() {
    return common::run_main([] {
        auto state = std::make_unique<converter::ConverterState>();
        converter::run_converter(*state, stdin);
    });
}
