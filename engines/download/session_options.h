#pragma once

#include <aria2/aria2.h>

namespace zunvo::xldl {

// The options every transfer session of the engine starts with.
aria2::KeyVals SessionOptions();

}  // namespace zunvo::xldl
