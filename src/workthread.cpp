#include "workthread.h"
