#version 430 core

// The heat-map surface: each vertex is lifted by its normalised value, up
// to 30 mm above the grid for the highest. A vertex without a value stays
// flat and tells the fragment stage to drop what it touches.
in vec3 VertexPosition;
in vec4 VertexColor;
in vec2 VertexTexCoords;

uniform mat4 Transform;
uniform sampler2D MainImage;
uniform float MinValue;
uniform float MaxValue;

out vec4 Colour;
out vec2 TexCoords;
out float Missing;

const float LiftMm = 30.0;

bool IsNaN(float v)
{
    uint bits = floatBitsToUint(v);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0u;
}

void main()
{
    ivec2 size = textureSize(MainImage, 0);
    ivec2 texel = clamp(ivec2(floor(VertexTexCoords * vec2(size))), ivec2(0), size - 1);
    float value = texelFetch(MainImage, texel, 0).r;
    bool outside = any(lessThan(VertexTexCoords, vec2(0.0))) || any(greaterThan(VertexTexCoords, vec2(1.0)));
    float lift = 0.0;
    Missing = 0.0;
    if (IsNaN(value) || outside)
        Missing = 1.0;
    else
    {
        float range = MaxValue - MinValue;
        lift = range > 0.0 ? clamp((value - MinValue) / range, 0.0, 1.0) * LiftMm : 0.0;
    }
    gl_Position = Transform * vec4(VertexPosition.xy, VertexPosition.z + lift, 1.0);
    Colour = VertexColor;
    TexCoords = VertexTexCoords;
}
