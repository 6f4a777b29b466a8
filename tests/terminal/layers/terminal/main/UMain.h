#pragma once

#include "terminal/deals/UDealsTab.h"
