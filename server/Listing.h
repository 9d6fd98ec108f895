// The folder tree with every file's name, size and SHA-256, as text, JSON or a small HTML page.
#pragma once

#include "Store.h"

#include <string>

namespace listing {

std::string text(Store &store);
std::string json(Store &store);
std::string html(Store &store);

} // namespace listing
