#pragma once

namespace orvantix {

// Registers the program's compiled-in resources (icons, images, the answer
// page template) under ":/orvantix/". Safe to call any number of times; every
// class that reads a resource calls it before the first read.
void initResources();

} // namespace orvantix
