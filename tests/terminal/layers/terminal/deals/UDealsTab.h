#pragma once

#include "terminal/common/UUpwards.h"
#include "terminal/chat/UMessageFrame.h"
