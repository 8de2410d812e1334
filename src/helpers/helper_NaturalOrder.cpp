#include "helper_NaturalOrder.h"
