#include "converter/trk/block_geometry.h"
