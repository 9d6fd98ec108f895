// `refserver init`: the demo content of a fresh data folder.
#pragma once

#include "Store.h"

#include <string>

// Seeds STORE unless it already holds accounts; returns the lines describing what it made.
std::string seedDemo(Store &store);
