#include "converter/trk/extra_blocks.h"
