#include "telegram/session.h"
