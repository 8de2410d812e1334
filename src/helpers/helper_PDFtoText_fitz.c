#include "helper_PDFtoText_fitz.h"
