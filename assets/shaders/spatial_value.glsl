// Shared by the flat map and the surface: the value texture stays NEAREST,
// since hardware filtering would spread a NaN (a cell without a value) into
// its neighbours; interpolation blends the four nearest cells here and leaves
// NaN cells out. Prepended to each fragment shader after its #version line.
uniform sampler2D MainImage;
uniform float MinValue;
uniform float MaxValue;
uniform int Interpolation;

// By the bits: a compiler may fold isnan() away under fast maths.
bool IsNaN(float v)
{
    uint bits = floatBitsToUint(v);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0u;
}

vec3 HueToRgb(float degrees)
{
    float h = mod(degrees, 360.0) / 60.0;
    vec3 k = mod(vec3(5.0, 3.0, 1.0) + h, 6.0);
    return vec3(1.0) - clamp(min(k, 4.0 - k), 0.0, 1.0);
}

float Cell(ivec2 texel, ivec2 size)
{
    return texelFetch(MainImage, clamp(texel, ivec2(0), size - 1), 0).r;
}

// False where the cell has no value.
bool SampleValue(vec2 coords, out float value)
{
    ivec2 size = textureSize(MainImage, 0);
    vec2 p = coords * vec2(size);
    value = Cell(ivec2(floor(p)), size);
    if (IsNaN(value))
        return false;
    if (Interpolation == 1)
    {
        vec2 q = p - 0.5;
        ivec2 i = ivec2(floor(q));
        vec2 f = q - floor(q);
        float sum = 0.0;
        float weight = 0.0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
            {
                float v = Cell(i + ivec2(x, y), size);
                float w = (x == 0 ? 1.0 - f.x : f.x) * (y == 0 ? 1.0 - f.y : f.y);
                if (!IsNaN(v) && w > 0.0)
                {
                    sum += v * w;
                    weight += w;
                }
            }
        if (weight > 0.0)
            value = sum / weight;
    }
    return true;
}

vec3 RampColour(float value, float minHue, float maxHue)
{
    float range = MaxValue - MinValue;
    float t = range > 0.0 ? clamp((value - MinValue) / range, 0.0, 1.0) : 0.0;
    return HueToRgb(mix(minHue, maxHue, t));
}
