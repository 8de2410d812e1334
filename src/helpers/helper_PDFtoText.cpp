#include "helper_PDFtoText.h"
