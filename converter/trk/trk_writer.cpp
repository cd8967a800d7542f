#include "converter/trk/trk_writer.h"
