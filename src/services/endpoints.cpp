#include "services/endpoints.h"
