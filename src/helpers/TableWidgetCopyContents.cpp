#include "TableWidgetCopyContents.h"
