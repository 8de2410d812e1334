#include "helper_FileIO.h"
