#version 430 core

// Colours the surface as the flat map does (the same blue-to-pink ramp and
// the same NaN-aware interpolation); fragments near a vertex without a value
// are dropped.
in vec4 Colour;
in vec2 TexCoords;
in float Missing;

// The draw colour carries the same opacity; only Opacity is applied, so
// that a mesh draw (which passes the colour here) is not faded twice.
uniform vec4 MulColor;
uniform float Opacity;

out vec4 FragColour;

const float MinHueDegrees = 240.0;
const float MaxHueDegrees = -30.0;

void main()
{
    if (Missing > 0.0)
        discard;
    float value;
    if (!SampleValue(TexCoords, value))
        discard;
    FragColour = vec4(RampColour(value, MinHueDegrees, MaxHueDegrees), Opacity);
}
