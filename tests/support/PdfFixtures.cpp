#include "PdfFixtures.h"
