#include "telegram/tdjson_library.h"
