#include "qel/Export.h"
