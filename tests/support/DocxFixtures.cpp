#include "DocxFixtures.h"
