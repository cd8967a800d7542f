#include "converter/trk/tri_reader.h"
