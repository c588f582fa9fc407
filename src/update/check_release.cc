#include "update/steps.h"
