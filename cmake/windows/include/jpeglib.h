// Read by the framework's JPEG loader from inside its own namespace. With
// windows.h already included, libjpeg's header skips its `boolean` typedef
// (rpcndr.h has one at global scope), so the namespace gets its own, of the
// same type the static library was built with.
#pragma once

typedef unsigned char boolean;
#define HAVE_BOOLEAN

#include_next <jpeglib.h>
