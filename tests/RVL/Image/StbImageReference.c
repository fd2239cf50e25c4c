/* The decoder the program read its own pictures with before libpng and
 * libjpeg-turbo, kept here only as the reference that pictures the program
 * writes must still decode to. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>
