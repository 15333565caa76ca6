#include "telegram/tdlib_client.h"
