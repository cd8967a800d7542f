#include "converter/col/col_writer.h"
