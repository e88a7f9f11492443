// PLACEHOLDER: the updater is being written.
#include "updater/update_check.h"
