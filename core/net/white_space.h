// The network layer's names for the white-space trimming of platform/base.
#pragma once

#include "platform/base/white_space.h"

namespace quillon::net {

using quillon::is_blank;
using quillon::trim_white_space;

}  // namespace quillon::net
