#include "telegram/scripted_client.h"
