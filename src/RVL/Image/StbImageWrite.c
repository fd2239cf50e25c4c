/* The PNG and JPEG encoders of stb_image_write, compiled here rather than
 * linked from the packaged stb library, which carries stb_image's decoders
 * too: pictures are decoded only by libpng and libjpeg-turbo. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
