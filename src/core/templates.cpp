#include "core/templates.h"
