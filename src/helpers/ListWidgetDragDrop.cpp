#include "ListWidgetDragDrop.h"
