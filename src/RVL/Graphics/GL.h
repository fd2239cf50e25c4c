#pragma once

// The OpenGL entry points, for the graphics library's own sources only:
// public headers of this folder stay free of the loader so that their users
// need not see thousands of GL declarations.
#include <glad/gl.h>
