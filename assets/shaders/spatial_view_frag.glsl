#version 430 core

// Colours the value texture along a hue ramp. The texture stays NEAREST:
// hardware filtering would spread a NaN (a cell without a value) into its
// neighbours, so interpolation blends the four nearest cells here and leaves
// NaN cells out. A cell without a value, and anything outside the data, is
// transparent so that the grid shows through.
in vec4 Colour;
in vec2 TexCoords;

uniform sampler2D MainImage;
// The draw colour carries the same opacity; only Opacity is applied, so
// that a mesh draw (which passes the colour here) is not faded twice.
uniform vec4 MulColor;
uniform float MinValue;
uniform float MaxValue;
uniform int Interpolation;
uniform float Opacity;
uniform float MinHueDegrees = 240.0;
uniform float MaxHueDegrees = -30.0;

out vec4 FragColour;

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

void main()
{
    if (any(lessThan(TexCoords, vec2(0.0))) || any(greaterThan(TexCoords, vec2(1.0))))
        discard;
    ivec2 size = textureSize(MainImage, 0);
    vec2 p = TexCoords * vec2(size);
    float value = Cell(ivec2(floor(p)), size);
    if (IsNaN(value))
        discard;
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
    float range = MaxValue - MinValue;
    float t = range > 0.0 ? clamp((value - MinValue) / range, 0.0, 1.0) : 0.0;
    FragColour = vec4(HueToRgb(mix(MinHueDegrees, MaxHueDegrees, t)), Opacity);
}
