#include "converter/fsh/fsh_writer.h"
