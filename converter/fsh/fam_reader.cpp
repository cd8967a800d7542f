#include "converter/fsh/fam_reader.h"
