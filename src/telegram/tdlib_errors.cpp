#include "telegram/tdlib_errors.h"
