// Exceptions of the management query objects.
#pragma once

#include "platform/Exceptions.h"

// A failed connection, a query run before connecting or activating, or an instance index out of range.
VELLORAN_DECLARE_EXCEPTION(EWMIException, platform::Exception);
