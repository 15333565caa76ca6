#include "core/drafts.h"
